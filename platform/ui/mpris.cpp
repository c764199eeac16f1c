// MPRIS 2 on the session bus over QtDBus (vxmpris.h).  One virtual object
// answers every call to /org/mpris/MediaPlayer2 itself: the root and Player
// methods, Properties Get/GetAll/Set, and introspection.  The player's state
// is read through its callback every 200 ms and after each request; what
// changed goes out as PropertiesChanged, a jump of the position as Seeked.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <unistd.h>

#include <iterator>
#include <memory>

#include "platform/ui/vxmpris.h"

namespace {

// Publishes a media player on D-Bus by comparing snapshots of its state. Each reading of the state
// callback becomes a Shown with its own copies of the texts; refresh() compares it with the
// previous one, stores it and signals the differences, and property replies are built from the
// stored one. Requests travel the other way: handleMessage() picks a callback and its result code
// becomes an empty reply or a D-Bus error. The start function connects, registers the object and
// then claims the name; the stop function undoes this before the object is destroyed.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";
// The track id published while no track is loaded, since an object path cannot be empty.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// In milliseconds. Only the two ends of an interval are compared, so a change that reverts between
// two readings is not announced.
constexpr int kPollMs = 200;

// The D-Bus errors of the callbacks' failure codes (VX_MPRIS_ERR_*), by code.
struct ErrorName {
  const char* name;
  const char* text;
};
// Indexed directly by the code, so the order must follow the constants; the empty first entry only
// keeps index 0 occupied.
constexpr ErrorName kErrors[] = {
    {"", ""},
    {"org.freedesktop.DBus.Error.NotSupported", "only file:// URIs are opened"},
    {"org.freedesktop.DBus.Error.InvalidArgs", "malformed argument"},
    {"org.freedesktop.DBus.Error.FileNotFound", "no such playable file"},
    {"org.freedesktop.DBus.Error.AccessDenied", "the player refuses this now"},
};

// LoopStatus names by VX_MPRIS_LOOP_*; PlaybackStatus names by VX_MPRIS_*.
const char* const kLoopNames[] = {"None", "Track", "Playlist"};
// Both name tables are indexed with values that read() has already limited to the last constant. A
// new name therefore needs the matching bound in read() changed as well, and for a loop mode also
// the search in set_property().
const char* const kStatusNames[] = {"Stopped", "Playing", "Paused"};

// Methods without arguments and their actions.
struct Method {
  const char* interface;
  const char* member;
  int32_t action;
};
// A call may come without an interface and is then matched by member name alone, so a member name
// must not occur under both interfaces.
constexpr Method kMethods[] = {
    {kRoot, "Raise", VX_MPRIS_RAISE},           {kRoot, "Quit", VX_MPRIS_QUIT},
    {kPlayer, "PlayPause", VX_MPRIS_PLAY_PAUSE}, {kPlayer, "Play", VX_MPRIS_PLAY},
    {kPlayer, "Pause", VX_MPRIS_PAUSE},          {kPlayer, "Stop", VX_MPRIS_STOP},
    {kPlayer, "Next", VX_MPRIS_NEXT},            {kPlayer, "Previous", VX_MPRIS_PREVIOUS},
};

// Describes the interfaces only; the answers come from the property maps and handleMessage(), so
// names and types here have to be kept in step with them. It is inserted as a fragment into the
// full document sent for Introspect.
constexpr const char* kIntrospection = R"(<interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/><method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="DesktopEntry" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
</interface>
<interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/><method name="Previous"/><method name="Pause"/>
  <method name="PlayPause"/><method name="Stop"/><method name="Play"/>
  <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
  <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
  <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
  <signal name="Seeked"><arg type="x" name="Position"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="LoopStatus" type="s" access="readwrite"/>
  <property name="Rate" type="d" access="readwrite"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
</interface>
)";

// The state as published, with texts owned here.
struct Shown {
  int32_t status = VX_MPRIS_STOPPED, loop = VX_MPRIS_LOOP_NONE;
  bool can_play = false, can_pause = false, can_seek = false, can_next = false, can_previous = false;
  // 0 means no track; the text, path and length fields then keep their defaults.
  uint64_t track = 0;
  QString title, artist, album;
  QByteArray path;  // the file's bytes as they are (a URI carries any byte)
  // 0 stands for an unknown length, which metadata() leaves out.
  int64_t length_us = 0;
  // A running count from the player: a difference between two readings tells that the position
  // jumped.
  uint64_t seeks = 0;
};

QString text_of(const char* s) { return QString::fromUtf8(s ? s : ""); }
// Falls back to 0 instead of the nearest bound: with last 2, both -1 and 3 give 0, which is
// "Stopped" or "None" in the name tables.
int32_t clamp_index(int32_t v, int32_t last) { return v < 0 || v > last ? 0 : v; }

class MprisObject final : public QDBusVirtualObject {
 public:
  // Copies the callback table, but what its ctx points to must stay valid for the life of this
  // object. The state callback is already called during construction.
  MprisObject(const VxMprisCallbacks& cb, QStringList mime, QString identity, QString desktop)
      : cb_(cb), mime_(std::move(mime)), identity_(std::move(identity)), desktop_(std::move(desktop)) {
    // Takes the baseline without sending anything, so the first refresh() reports only what
    // changed after the start.
    shown_ = read();
    timer_.setInterval(kPollMs);
    // The handler captures this without a guard; that holds because the timer is a member and
    // stops when the object is destroyed.
    QObject::connect(&timer_, &QTimer::timeout, [this] { refresh(); });
    timer_.start();
  }

  QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }
  bool handleMessage(const QDBusMessage& msg, const QDBusConnection& conn) override;

  // Reads the state and emits what changed since the last reading.
  void refresh();

 private:
  Shown read() const;
  // Track 7 becomes a path ending in /track/7. SetPosition compares a caller's id with this same
  // text, so both uses must keep one format.
  QString track_id(const Shown& s) const {
    return s.track ? QStringLiteral("/org/mpris/MediaPlayer2/vxplay/track/%1").arg(s.track)
                   : QString::fromLatin1(kNoTrack);
  }
  QVariantMap metadata(const Shown& s) const;
  QVariantMap root_properties() const;
  QVariantMap player_properties() const;
  void reply(const QDBusMessage& msg, const QDBusConnection& conn, int32_t code) const;
  void set_property(const QDBusMessage& msg, const QDBusConnection& conn);

  VxMprisCallbacks cb_;
  QStringList mime_;
  QString identity_, desktop_;
  // The last reading, and the base for the next comparison. Only the constructor and refresh()
  // write it, so a change cannot be stored without being announced.
  Shown shown_;
  QTimer timer_;
};

// Set only after a complete start, so a non-null pointer means that the connection, the object and
// the name are all in place.
std::unique_ptr<MprisObject> g_object;
// The name actually obtained, possibly with the instance suffix; the stop function needs exactly
// this one to release it.
QString g_service;
// A connection of our own to the session bus, made at each start (the
// application-wide one could never follow a bus that went away).
const QString kConnectionName = QStringLiteral("vxplay-mpris");
// Looks the connection up by name, so it is usable only between a successful connect and the
// matching disconnect.
QDBusConnection bus() { return QDBusConnection(kConnectionName); }

Shown MprisObject::read() const {
  // Zeroed first, so a missing state callback reads as stopped, with no track and nothing allowed.
  VxMprisState st{};
  if (cb_.state) cb_.state(cb_.ctx, &st);
  Shown s;
  s.status = clamp_index(st.status, VX_MPRIS_PAUSED);
  s.loop = clamp_index(st.loop, VX_MPRIS_LOOP_PLAYLIST);
  s.can_play = st.can_play != 0;
  s.can_pause = st.can_pause != 0;
  s.can_seek = st.can_seek != 0;
  s.can_next = st.can_go_next != 0;
  s.can_previous = st.can_go_previous != 0;
  s.track = st.track;
  // Texts left over in the callback's state while no track is loaded are ignored, so they cannot
  // cause a Metadata change.
  if (s.track) {
    s.title = text_of(st.title);
    s.artist = text_of(st.artist);
    s.album = text_of(st.album);
    s.path = QByteArray(st.path ? st.path : "");
    // A negative length is treated as unknown.
    s.length_us = st.length_us > 0 ? st.length_us : 0;
  }
  s.seeks = st.seeks;
  return s;
}

QVariantMap MprisObject::metadata(const Shown& s) const {
  QVariantMap m;
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track_id(s))));
  // Without a track the map holds the track id alone.
  if (!s.track) return m;
  // qlonglong is sent as the D-Bus type x, which clients expect for a length in microseconds.
  if (s.length_us > 0) m.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(s.length_us)));
  m.insert(QStringLiteral("xesam:title"), s.title);
  // The artist is a list of strings in this vocabulary, even for a single name.
  if (!s.artist.isEmpty()) m.insert(QStringLiteral("xesam:artist"), QStringList{s.artist});
  if (!s.album.isEmpty()) m.insert(QStringLiteral("xesam:album"), s.album);
  // The path's bytes percent-encoded where a URI needs it.
  m.insert(QStringLiteral("xesam:url"), QString::fromLatin1("file://" + s.path.toPercentEncoding("/!$&'()*+,;=:@~")));
  return m;
}

QVariantMap MprisObject::root_properties() const {
  return {{"CanQuit", true},
          {"CanRaise", true},
          {"HasTrackList", false},
          {"Identity", identity_},
          {"DesktopEntry", desktop_},
          {"SupportedUriSchemes", QStringList{QStringLiteral("file")}},
          {"SupportedMimeTypes", mime_}};
}

// Uses the stored reading, so callers that need current values run refresh() first; Position alone
// is asked from the player at each call. The keys also decide which names Get knows and which ones
// Set reports as read-only.
QVariantMap MprisObject::player_properties() const {
  const Shown& s = shown_;
  return {{"PlaybackStatus", QString::fromLatin1(kStatusNames[s.status])},
          {"LoopStatus", QString::fromLatin1(kLoopNames[s.loop])},
          {"Rate", 1.0},
          {"MinimumRate", 1.0},
          {"MaximumRate", 1.0},
          // Read-only: the soft volume is an effect, and the player runs one
          // effect at a time, so a volume change would replace the user's effect.
          {"Volume", 1.0},
          {"Metadata", metadata(s)},
          {"Position", QVariant::fromValue(qlonglong(cb_.position_us ? cb_.position_us(cb_.ctx) : 0))},
          {"CanGoNext", s.can_next},
          {"CanGoPrevious", s.can_previous},
          {"CanPlay", s.can_play},
          {"CanPause", s.can_pause},
          {"CanSeek", s.can_seek},
          {"CanControl", true}};
}

void MprisObject::refresh() {
  // The new reading is stored before anything is sent, so the property maps already agree with the
  // signals that follow.
  const Shown now = read();
  const Shown before = shown_;
  shown_ = now;
  QVariantMap changed;
  if (now.status != before.status) changed.insert("PlaybackStatus", QString::fromLatin1(kStatusNames[now.status]));
  if (now.loop != before.loop) changed.insert("LoopStatus", QString::fromLatin1(kLoopNames[now.loop]));
  if (now.can_play != before.can_play) changed.insert("CanPlay", now.can_play);
  if (now.can_pause != before.can_pause) changed.insert("CanPause", now.can_pause);
  if (now.can_seek != before.can_seek) changed.insert("CanSeek", now.can_seek);
  if (now.can_next != before.can_next) changed.insert("CanGoNext", now.can_next);
  if (now.can_previous != before.can_previous) changed.insert("CanGoPrevious", now.can_previous);
  // Metadata is one property on the bus, so a difference in any of these fields sends the whole
  // map again.
  if (now.track != before.track || now.title != before.title || now.artist != before.artist ||
      now.album != before.album || now.path != before.path || now.length_us != before.length_us)
    changed.insert("Metadata", metadata(now));
  // Position is never among the changed properties; clients advance it themselves and are
  // corrected by Seeked.
  QDBusConnection conn = bus();
  if (!changed.isEmpty()) {
    QDBusMessage sig = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kProps),
                                                  QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the new values and the names of invalidated properties. The
    // last list is empty because the values themselves are sent, but it must be present for the
    // signature to be right.
    sig << QString::fromLatin1(kPlayer) << changed << QStringList();
    conn.send(sig);
  }
  // A seek within the same track; a new track starts its position afresh.
  if (now.seeks != before.seeks && now.track && now.track == before.track) {
    // With track 5 in both readings and the count going from 2 to 3, Seeked is sent; if the track
    // went from 5 to 6 at the same time, only the property change goes out.
    QDBusMessage sig =
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kPlayer), QStringLiteral("Seeked"));
    sig << qlonglong(cb_.position_us ? cb_.position_us(cb_.ctx) : 0);
    conn.send(sig);
  }
}

// Success and codes outside the table both get an empty reply, which also keeps the index into
// kErrors in range.
void MprisObject::reply(const QDBusMessage& msg, const QDBusConnection& conn, int32_t code) const {
  if (code <= VX_MPRIS_OK || code >= static_cast<int32_t>(std::size(kErrors))) {
    conn.send(msg.createReply());
  } else {
    conn.send(msg.createErrorReply(QString::fromLatin1(kErrors[code].name), QString::fromLatin1(kErrors[code].text)));
  }
}

// Expects the three arguments already counted by handleMessage(), and sends exactly one reply on
// each path.
void MprisObject::set_property(const QDBusMessage& msg, const QDBusConnection& conn) {
  const QList<QVariant> args = msg.arguments();
  const QString iface = args.value(0).toString(), name = args.value(1).toString();
  // The value of Set arrives wrapped in a D-Bus variant and has to be unwrapped before it can be
  // compared.
  const QVariant value = args.value(2).value<QDBusVariant>().variant();
  if (iface == QLatin1String(kPlayer) && name == QLatin1String("LoopStatus")) {
    // -1 marks a name not in the table; the comparison is case-sensitive, so "track" is refused as
    // an invalid argument.
    int32_t loop = -1;
    for (int32_t i = 0; i < 3; ++i)
      if (value.toString() == QLatin1String(kLoopNames[i])) loop = i;
    if (loop < 0) return reply(msg, conn, VX_MPRIS_ERR_INVALID_ARGS);
    const int32_t code = cb_.set_loop ? cb_.set_loop(cb_.ctx, loop) : VX_MPRIS_ERR_REFUSED;
    // Runs before the reply, so the caller sees PropertiesChanged ahead of the answer to its own
    // request.
    refresh();
    return reply(msg, conn, code);
  }
  if (iface == QLatin1String(kPlayer) && name == QLatin1String("Rate")) {
    // The rate stays 1.0; a rate of 0 means pause, as for any player.
    if (value.toDouble() == 0.0 && cb_.action) cb_.action(cb_.ctx, VX_MPRIS_PAUSE);
    // Any other rate is accepted without effect.
    return reply(msg, conn, VX_MPRIS_OK);
  }
  // Built only to tell the two errors apart: setting Volume gives PropertyReadOnly, a name missing
  // from the map gives UnknownProperty.
  const QVariantMap known = iface == QLatin1String(kRoot) ? root_properties() : player_properties();
  conn.send(msg.createErrorReply(
      known.contains(name) ? QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly")
                           : QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
      name));
}

// Returns true once a reply has been sent and false only for messages that are not method calls.
// The Properties and Introspectable interfaces are dealt with first, then the player's own
// methods, and whatever matches nothing ends in UnknownMethod.
bool MprisObject::handleMessage(const QDBusMessage& msg, const QDBusConnection& conn) {
  if (msg.type() != QDBusMessage::MethodCallMessage) return false;
  const QString iface = msg.interface(), member = msg.member();
  const QList<QVariant> args = msg.arguments();
  if (iface == QLatin1String(kProps)) {
    // Properties calls carry the interface they ask about as first argument; a missing one reads
    // as empty and gets UnknownInterface.
    const QString of = args.value(0).toString();
    if (of != QLatin1String(kRoot) && of != QLatin1String(kPlayer)) {
      conn.send(msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), of));
      return true;
    }
    // Set comes before the refresh below because set_property() does its own after the change.
    if (member == QLatin1String("Set") && args.size() == 3) {
      set_property(msg, conn);
      return true;
    }
    // Answers come from a fresh reading, so a change is never older than its answer.
    refresh();
    // Has to follow the refresh, since the player map is built from the stored reading.
    const QVariantMap all = of == QLatin1String(kRoot) ? root_properties() : player_properties();
    if (member == QLatin1String("GetAll")) {
      conn.send(msg.createReply(QVariant::fromValue(all)));
      return true;
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
      const QString name = args.value(1).toString();
      if (!all.contains(name)) {
        conn.send(msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
      } else {
        // Get must answer with a variant, so the value is wrapped; unwrapped it would go out as
        // its bare type, such as a plain string.
        conn.send(msg.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
      }
      return true;
    }
    conn.send(msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
    return true;
  }
  if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") && member == QLatin1String("Introspect")) {
    // This object handles every path of the call itself, so the standard interfaces are described
    // here next to the shared fragment.
    conn.send(msg.createReply(QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
        "<interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
        "<arg direction=\"out\" type=\"s\"/></method></interface>\n"
        "<interface name=\"org.freedesktop.DBus.Properties\">"
        "<method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"out\" type=\"v\"/></method>"
        "<method name=\"GetAll\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"a{sv}\"/></method>"
        "<method name=\"Set\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
        "<arg direction=\"in\" type=\"v\"/></method>"
        "<signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/><arg type=\"as\"/></signal>"
        "</interface>\n") + QString::fromLatin1(kIntrospection) + QStringLiteral("</node>\n")));
    return true;
  }
  // D-Bus lets a caller leave the interface out, in which case the member name alone decides.
  const bool ours = iface.isEmpty() || iface == QLatin1String(kRoot) || iface == QLatin1String(kPlayer);
  if (ours) {
    for (const Method& m : kMethods) {
      if (member == QLatin1String(m.member) && (iface.isEmpty() || iface == QLatin1String(m.interface))) {
        // A callback the player did not supply is answered as a refusal.
        reply(msg, conn, cb_.action ? cb_.action(cb_.ctx, m.action) : VX_MPRIS_ERR_REFUSED);
        return true;
      }
    }
    // Offsets and positions are int64 ("x"); a caller guessing int32 ("i") means the same.
    const QString sig = msg.signature();
    // The signature is part of the match: Seek with a string argument falls through to
    // UnknownMethod.
    if (member == QLatin1String("Seek") && (sig == QLatin1String("x") || sig == QLatin1String("i"))) {
      reply(msg, conn, cb_.seek ? cb_.seek(cb_.ctx, args.value(0).toLongLong()) : VX_MPRIS_ERR_REFUSED);
      return true;
    }
    if (member == QLatin1String("SetPosition") && (sig == QLatin1String("ox") || sig == QLatin1String("oi"))) {
      // A position for another track than the current one is stale: ignored.
      refresh();
      const QString id = args.value(0).value<QDBusObjectPath>().path();
      // Starts as success, so a stale track id gets an ordinary empty reply instead of an error.
      int32_t code = VX_MPRIS_OK;
      if (shown_.track && id == track_id(shown_) && cb_.set_position)
        code = cb_.set_position(cb_.ctx, shown_.track, args.value(1).toLongLong());
      reply(msg, conn, code);
      return true;
    }
    if (member == QLatin1String("OpenUri") && sig == QLatin1String("s")) {
      // Named so that the bytes outlive the call; the callback gets a pointer into this buffer and
      // has to copy what it wants to keep.
      const QByteArray uri = args.value(0).toString().toUtf8();
      reply(msg, conn, cb_.open_uri ? cb_.open_uri(cb_.ctx, uri.constData()) : VX_MPRIS_ERR_REFUSED);
      return true;
    }
  }
  conn.send(msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
  return true;
}

}  // namespace

extern "C" {

VXUI_API int32_t vx_mpris_start(const char* name, const char* identity, const char* desktop_entry,
                                const char* const* mime_types, const VxMprisCallbacks* callbacks) {
  // A second start leaves the running service and its callbacks as they are and returns 1.
  // Otherwise 0 is returned for a missing name, missing callbacks or no application object, which
  // the timer and QtDBus rely on.
  if (g_object || !callbacks || !name || !QCoreApplication::instance()) return g_object ? 1 : 0;
  // The address as the environment names it now: the bus library remembers
  // the first session address it read for the rest of the process.
  const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
  QDBusConnection conn = address.isEmpty()
                             ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)
                             : QDBusConnection::connectToBus(address, kConnectionName);
  if (!conn.isConnected()) {  // no session bus: the player runs without it
    // Frees the connection name even after a failure, because connecting again under a name still
    // in use would return the old connection.
    QDBusConnection::disconnectFromBus(kConnectionName);
    return 0;
  }
  QStringList mime;
  // The list ends with a null pointer, and a null list counts as empty.
  for (const char* const* m = mime_types; m && *m; ++m) mime << QString::fromUtf8(*m);
  auto object = std::make_unique<MprisObject>(*callbacks, mime, text_of(identity), text_of(desktop_entry));
  // The object is registered before the name is claimed, so a client that sees the name appear can
  // call it at once.
  if (!conn.registerVirtualObject(QString::fromLatin1(kPath), object.get())) {
    QDBusConnection::disconnectFromBus(kConnectionName);
    return 0;
  }
  // The well-known name; when another process holds it, the name with this
  // process's instance suffix, as the MPRIS naming rules allow.
  QString service = QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromUtf8(name);
  if (!conn.registerService(service)) {
    // For process 4321 the suffix is .instance4321, which keeps two running players apart.
    service += QStringLiteral(".instance%1").arg(::getpid());
    if (!conn.registerService(service)) {
      // The bus must let go of the object before the local pointer destroys it on return.
      conn.unregisterObject(QString::fromLatin1(kPath));
      QDBusConnection::disconnectFromBus(kConnectionName);
      return 0;
    }
  }
  g_service = service;
  // Moving the pointer does not move the object, so the address registered on the bus stays valid.
  g_object = std::move(object);
  return 1;
}

// Lets the player announce a change at once instead of waiting for the next poll; does nothing
// while the service is stopped.
VXUI_API void vx_mpris_refresh(void) {
  if (g_object) g_object->refresh();
}

VXUI_API void vx_mpris_stop(void) {
  if (!g_object) return;
  {
    // Scoped so that this handle is released before the connection is closed by name.
    QDBusConnection conn = bus();
    conn.unregisterObject(QString::fromLatin1(kPath));
    conn.unregisterService(g_service);
  }
  QDBusConnection::disconnectFromBus(kConnectionName);
  g_service.clear();
  // Last, when the bus no longer refers to the object; this also ends the polling timer and allows
  // a new start.
  g_object.reset();
}

}  // extern "C"
