#pragma once

#include <QString>

// What the store does with one marker's result in a publication reply: the server's
// success text and reason code decide it. Plain function, any thread.
class PublicationResult
{
public:
    enum class Action {
        None,              // no final answer: the marker stays unsent and goes out again
        MarkSent,          // accepted (or already known to the server): sent
        MarkSentWithError, // refused for its data (reasons 2 and 3): sent, status Error
        MarkSentSpoiled,   // the server knows it as spoiled (reason 4): sent, spoiled
    };

    // `success` is compared without regard to case; `reason` counts only when success is "false".
    static Action action(const QString &success, const QString &reason);
};
