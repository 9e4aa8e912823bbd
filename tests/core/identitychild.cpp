// Draws identification numbers from the identity in argv[1] and prints each on its own
// line as soon as it has it. "step": one number per line read from standard input;
// "run N": N numbers as fast as possible (0: until none is left). Prints "empty" and
// ends when no number is available.

#include "core/identityprovider.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace
{

bool drawOne(IdentityProvider &provider)
{
    const QString number = provider.nextIdentificationNumber();
    std::printf("%s\n", number.isEmpty() ? "empty" : number.toLatin1().constData());
    std::fflush(stdout);
    return !number.isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    IdentityProvider provider(QString::fromLocal8Bit(argv[1]));
    if (std::strcmp(argv[2], "step") == 0) {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            if (!drawOne(provider))
                return 0;
        }
        return 0;
    }
    const long count = argc > 3 ? std::atol(argv[3]) : 0;
    for (long i = 0; count == 0 || i < count; ++i) {
        if (!drawOne(provider))
            return 0;
    }
    return 0;
}
