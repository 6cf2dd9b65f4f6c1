// A window module that does not belong to the program beside it: built for another version, or
// offering only the entry of an older interface. The program must refuse it without calling into it.
#include "platform/linux/window_module.hpp"

namespace wm = pocavel::platform::window_module;

#if defined(POCAVEL_STRAY_OTHER_VERSION)
extern "C" __attribute__((visibility("default"))) const wm::Module* pocavel_window_module_v1(const wm::Host*) {
    static const wm::Backend backend{};
    static const wm::Module module{"0.0.1", &backend};
    return &module;
}
#elif defined(POCAVEL_STRAY_OLD_INTERFACE)
extern "C" __attribute__((visibility("default"))) const void* pocavel_window_module_v0() { return nullptr; }
#endif
