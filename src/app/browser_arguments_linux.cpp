#include "app/browser_arguments_linux.h"

#include <QByteArrayList>

QByteArray BrowserArguments(const QByteArray& fromEnvironment) {
    constexpr char DisableFeatures[] = "--disable-features=";
    // The audio service stays in the browser process; a page hidden for
    // minutes is not held to one timer wake-up a minute.
    constexpr char OurFeatures[] = "AudioServiceOutOfProcess,IntensiveWakeUpThrottling";
    QByteArrayList flags;
    bool featuresMerged = false;
    for (const QByteArray& flag : fromEnvironment.split(' ')) {
        if (flag.isEmpty()) continue;
        if (flag.startsWith(DisableFeatures) && !featuresMerged) {
            const bool emptyList = flag.size() == static_cast<qsizetype>(sizeof DisableFeatures - 1);
            flags.append(flag + (emptyList ? "" : ",") + OurFeatures);
            featuresMerged = true;
        } else {
            flags.append(flag);
        }
    }
    flags.append("--autoplay-policy=no-user-gesture-required");
    // A voice page hidden in the tray keeps its timers and its process's
    // priority, as when it is shown.
    flags.append("--disable-background-timer-throttling");
    flags.append("--disable-renderer-backgrounding");
    if (!featuresMerged) flags.append(QByteArray(DisableFeatures) + OurFeatures);
    return flags.join(' ');
}
