/*
 * Maps a reply's success text and reason code to what the store does with the marker: "true" means
 * sent, "false" is split by reason, and any other success text gives None.
 */
#include "server/publicationresult.h"

PublicationResult::Action PublicationResult::action(const QString &success, const QString &reason)
{
    if (success.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return Action::MarkSent;
    if (success.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0)
        return Action::None;
    if (reason == QLatin1String("1"))
        return Action::MarkSent;
    if (reason == QLatin1String("2") || reason == QLatin1String("3"))
        return Action::MarkSentWithError;
    if (reason == QLatin1String("4"))
        return Action::MarkSentSpoiled;
    return Action::None;
}
