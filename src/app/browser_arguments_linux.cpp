#include "app/browser_arguments_linux.h"

#include <QByteArrayList>

QByteArray BrowserArguments(const QByteArray& fromEnvironment) {
    constexpr char DisableFeatures[] = "--disable-features=";
    constexpr char OurFeatures[] = "AudioServiceOutOfProcess";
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
    if (!featuresMerged) flags.append(QByteArray(DisableFeatures) + OurFeatures);
    return flags.join(' ');
}
