// The window layer's front (libvxui): every public function forwards to the function of
// the same name in the Qt back end (libvxui_qt.so), which is loaded beside the front on
// the first call of any of them.  A program or plug-in that links the layer but never
// makes a window, a surface or the application object therefore never maps Qt.
#pragma once
#include <cstddef>
#include <type_traits>

namespace vxui_front {

// Names of the forwarded functions in slot order (generated).
extern const char* const kNames[];
extern const size_t kCount;
// The slot table, kCount entries (generated beside the names), filled once by the
// loader.  Static storage: a module carrying a front may be unloaded, and a table on
// the heap would then be lost.
extern void* slot_storage[];

// The back end's function for slot `index`; loads the back end on the first call.
// Null when the back end or that function is missing (reported once on stderr).
void* entry(size_t index);

// Calls the back end's `fn` of slot `index`; without it answers a zero value, which every
// function of the layer reads as failure (0, null) or does nothing.
template <typename R, typename... A>
inline R call(R (*)(A...), size_t index, std::type_identity_t<A>... args) {
  if (auto* fn = reinterpret_cast<R (*)(A...)>(entry(index))) return fn(args...);
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace vxui_front
