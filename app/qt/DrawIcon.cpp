// zv-draw-icon DIR SIZE...: writes the program's icon as DIR/progzv-SIZE.png for the desktop entry, from
// the same drawing the program shows.

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/qt/ProgramIcon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zv-draw-icon DIR SIZE...\n");
        return 2;
    }
    // The icon is shapes only, drawn into an image: no application object and no screen are needed.
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString file = dir + QStringLiteral("/progzv-%1.png").arg(size);
        if (size <= 0 || !zv::DrawProgramIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "zv-draw-icon: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
