// The screen kit's session, for code that looks at the screen itself (the test console).
#ifndef MEMOPACK_CONSOLE_KIT_H_
#define MEMOPACK_CONSOLE_KIT_H_

#include "console/screen.h"

namespace memopack {

// The screen of the session (also after StopConsole); a session is started when there is none.
const Screen& CurrentScreen();

}  // namespace memopack

#endif  // MEMOPACK_CONSOLE_KIT_H_
