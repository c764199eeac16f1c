// A module that exports no vx_plugin_message.
extern "C" __attribute__((visibility("default"))) int tp_not_the_entry(void) { return 1; }
