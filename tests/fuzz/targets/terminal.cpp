// The terminal's byte stream: escape sequences, colours and text written to
// the screen the terminal view shows, then read back as the view reads it.
#include "fuzz_support.h"

#include "terminal/terminal_screen.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TerminalScreen screen(80, 24);
    QByteArray replies;
    screen.setOutput([&replies](const QByteArray& bytes) { replies += bytes; });
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const qsizetype half = bytes.size() / 2;
    screen.writeBytes(bytes.left(half));
    screen.resize(40, 10);
    screen.writeBytes(bytes.mid(half));
    for (int i = 0; i < screen.totalLines(); ++i)
        (void)screen.line(i);
    (void)screen.allText();
    (void)screen.rowText(0);
    return 0;
}
