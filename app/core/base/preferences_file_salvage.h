#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cirrodesk {

// What can be kept of the text of a preferences file (INI as the store
// writes it). A file is damaged when a line is not one the store could have
// written: a section header without its closing bracket, a line that is
// neither an entry, a comment nor blank, invalid UTF-8 or control bytes (a
// NUL), a byte order mark (which the store's reading cannot take), or a last
// line without its line end (a file cut short: that entry may have lost part
// of its value, so it is not taken).
struct PreferencesFileSalvage {
    bool damaged = false;
    // The lines kept, each with its line end: the whole text, byte for byte,
    // when nothing is damaged.
    QByteArray text;
    // The keys of the entries left out ("section/key" below a section other
    // than the general one), as far as their lines still show them; a key cut
    // short is listed as far as it goes.
    QStringList lostKeys;
    // Entries may be lost that no key in lostKeys names: the file was cut
    // short (what followed is gone), or damaged lines show no key.
    bool lostUnnamedEntries = false;
    // The file was cut short and reads as the store wrote it up to a last
    // line without its line end: `text` holds the entries that came first in
    // the file, as it held them, and whatever stood after them is gone.
    bool cutShort = false;
    // ... and the key of the entry cut short, as far as the file still
    // spells it (the text before its "=", or the whole cut line); empty when
    // the cut line shows no key. Every entry the store writes before it
    // stood before the cut.
    QByteArray cutEntryKey;
};

PreferencesFileSalvage salvagePreferencesFile(const QByteArray& bytes);

} // namespace cirrodesk
