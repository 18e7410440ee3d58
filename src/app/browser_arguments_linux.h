// The web engine's command-line switches for the program.
#pragma once

#include <QByteArray>

// The switches the environment gives (QTWEBENGINE_CHROMIUM_FLAGS) followed by
// the program's own: autoplay without a gesture, no throttling of a hidden
// page's timers or process, and the audio service kept in the browser
// process. A disabled-features list already given is extended
// rather than given twice, since the engine would keep only one of them.
QByteArray BrowserArguments(const QByteArray& fromEnvironment);
