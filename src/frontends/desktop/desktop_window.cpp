#include "frontends/desktop/desktop_window.h"

namespace ombrix::desktop {

Status runWindow(App&, const WindowOptions&) { return Error("desktop window not built yet"); }

}  // namespace ombrix::desktop
