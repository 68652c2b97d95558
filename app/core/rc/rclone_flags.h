#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class QRegularExpression;

namespace cirrodesk {

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

// One command-line word of a flag text: its text with the quotes removed, and
// where it was typed: [start, end) in the input, the quotes included.
struct FlagWord {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const FlagWord&, const FlagWord&) = default;
};

// Splits a flag text into words. Rules:
//  - separators are ";", space, tab, line feed and carriage return; several in a
//    row produce nothing;
//  - outside a quote, " or ' opens a quote and starts a word (the quote is not
//    kept); inside it every character but the same quote is kept, separators
//    included; the same quote closes it and the word goes on;
//  - a separator ends a started word, which is kept even when empty ('' gives
//    an empty word); a word may mix quoted and plain parts (--x="a b" gives
//    the word --x=a b); an unclosed quote runs to the end of the text.
// Word i here is word i of splitFlagsString.
QList<FlagWord> splitFlagWords(const QString& text);

// The one tokenizer behind splitFlagWords and the global flag checks: each
// word (by the rules above) with its span in the text and, per kept character
// (UTF-16 code unit), its position and whether it stood inside straight
// quotes. Typographic quotes are ordinary characters.
struct FlagToken {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
    QList<int> positions;
    QList<bool> quoted;
};
QList<FlagToken> tokenizeFlags(const QString& text);
// The texts of splitFlagWords.
QStringList splitFlagsString(const QString& text);

// "^-[A-Za-z]": a word of one dash and a letter (a short flag or a cluster).
const QRegularExpression& shortFlagTokenPattern();
bool isShortFlagToken(const QString& word);

// Rewrites short flags (-c, -cv, -f value, -f=value) to their long forms; a
// letter the table lacks ends the cluster and is kept with the rest after "-".
QStringList expandShortFlags(const QStringList& words);

// expandShortFlags(splitFlagsString(text)): the entry point for custom flags.
QStringList splitCustomFlagsString(const QString& text);

// ---------------------------------------------------------------------------
// Custom-flag map
// ---------------------------------------------------------------------------

// One value of a custom flag. Numbers keep the text they were typed with, so a
// value that rclone reads as text ("1.10", "007", "0x1F") goes on unchanged.
class FlagValue {
public:
    enum class Type { Boolean, Integer, Float, Text };

    FlagValue() = default;
    static FlagValue boolean(bool value);
    static FlagValue integer(qint64 value, const QString& typed = {});
    static FlagValue floating(double value, const QString& typed = {});
    static FlagValue text(const QString& value);
    // "true"/"false" in any letter case -> boolean; a decimal or 0x-hexadecimal
    // integer -> integer; another number (1.5, 1e3) -> floating; else text.
    static FlagValue parse(const QString& text);

    Type type() const { return _type; }
    bool isBoolean() const { return _type == Type::Boolean; }
    bool isNumber() const { return _type == Type::Integer || _type == Type::Float; }
    bool isInteger() const { return _type == Type::Integer; }
    bool toBool() const { return _boolean; }
    qint64 toInteger() const { return _integer; }
    double toDouble() const { return _type == Type::Integer ? static_cast<double>(_integer) : _double; }
    // Booleans as "true"/"false", numbers as typed, texts as they are.
    QString toText() const;
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const FlagValue&, const FlagValue&) = default;

private:
    Type _type = Type::Text;
    bool _boolean = false;
    qint64 _integer = 0;
    double _double = 0.0;
    QString _text;
};

// A flag name (without "--") and its values. A flag given once holds one value
// and is no list; a flag given again becomes a list of its values in order.
struct CustomFlag {
    QString name;
    QList<FlagValue> values;
    bool isList = false;

    // The value the flag counts with: the single value, or a list's last one;
    // none for an empty list.
    std::optional<FlagValue> lastValue() const;
    friend bool operator==(const CustomFlag&, const CustomFlag&) = default;
};

// Insertion-ordered map from flag name to value(s): the order in which each
// flag was first given.
class CustomFlagMap {
public:
    // Adds a value: the first is stored as is, a second turns the entry into a
    // list, later ones are appended.
    void add(const QString& name, const FlagValue& value);
    // Sets the entry (replacing one of the same name in its place).
    void set(const CustomFlag& flag);
    bool remove(const QString& name);
    bool contains(const QString& name) const { return find(name) != nullptr; }
    const CustomFlag* find(const QString& name) const;
    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    QStringList names() const;
    const QList<CustomFlag>& entries() const { return _entries; }
    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }
    friend bool operator==(const CustomFlagMap&, const CustomFlagMap&) = default;

private:
    QList<CustomFlag> _entries;
};

// Reads long flags from words: --name=value, --name value (the next word when
// it is neither a long nor a short flag; a negative number is a value), or a
// bare --name (true). Other words are skipped.
CustomFlagMap flagTokensToConfigMap(const QStringList& words);

// ---------------------------------------------------------------------------
// VFS and mount flags
// ---------------------------------------------------------------------------

struct PartitionedFlags {
    QStringList keptWords;                                            // stay on the command line
    nlohmann::ordered_json vfsOptions = nlohmann::ordered_json::object();   // VFS option field -> value
    nlohmann::ordered_json mountOptions = nlohmann::ordered_json::object(); // mount option field -> value
    QList<int> keptIndices;                                           // index in the input of each kept word
};

// Moves the VFS and mount flags out of the words into option maps.
PartitionedFlags partitionVfsFlags(const QStringList& words);

} // namespace cirrodesk
