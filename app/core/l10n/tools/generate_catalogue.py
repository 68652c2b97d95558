#!/usr/bin/env python3
"""Generates the C++ message catalogue classes from the text data files.

Input (DATA folder):
  keys.tsv      one line per key: key, kind (getter | method | plural) and
                its placeholders in call order as name:type, comma separated.
                Types: int, text, enum=Name(value0|value1|...) with the values
                in the enumeration's declaration order.
  <lang>.tsv    one line per key: key, text. Lines starting with # and empty
                lines are ignored.

Text syntax: literal characters, {name} for a placeholder, and for a plural
count {name, plural, zero{...} one{...} other{...}} (zero and one optional),
whose forms may hold placeholders but no further plural. Escapes: \\n line break, \\t tab,
\\\\ backslash, \\{ and \\} braces.

A key that a language file lacks falls back to English (to simplified Chinese
for zh_TW, which only overrides what it words itself); the catalogue tests
report every such gap.
"""
import argparse
import os
import sys

LANGUAGES = [
    # file, class suffix, locale tag, base suffix, output unit
    ("de", "De", "de", None, "de"),
    ("en", "En", "en", None, "en"),
    ("es", "Es", "es", None, "es"),
    ("fr", "Fr", "fr", None, "fr"),
    ("id", "Id", "id", None, "id"),
    ("ja", "Ja", "ja", None, "ja"),
    ("ko", "Ko", "ko", None, "ko"),
    ("zh", "Zh", "zh", None, "zh"),
    ("zh_TW", "ZhTw", "zh_TW", "Zh", "zh"),
]

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    # Qt keywords and names the base class uses itself
    "signals", "slots", "emit", "foreach", "forever", "localeTag", "import", "module",
}


class GenError(Exception):
    pass


def cpp_name(key):
    return key + "_" if key in CPP_KEYWORDS else key


class Param:
    def __init__(self, decl, where):
        if ":" not in decl:
            raise GenError(f"{where}: placeholder '{decl}' lacks a type")
        self.name, t = decl.split(":", 1)
        self.name = self.name.strip()
        t = t.strip()
        self.enum_name = None
        self.enum_values = []
        if t == "int":
            self.kind = "int"
        elif t == "text":
            self.kind = "text"
        elif t.startswith("enum="):
            self.kind = "enum"
            body = t[5:]
            if "(" not in body or not body.endswith(")"):
                raise GenError(f"{where}: bad enumeration type '{t}'")
            self.enum_name, values = body[:-1].split("(", 1)
            self.enum_values = [v.strip() for v in values.split("|") if v.strip()]
        else:
            raise GenError(f"{where}: unknown placeholder type '{t}'")

    def cpp_decl(self):
        if self.kind == "int":
            return f"qint64 {self.name}"
        if self.kind == "text":
            return f"const QString& {self.name}"
        return f"{self.enum_name} {self.name}"


class Key:
    def __init__(self, name, kind, params, line):
        self.name = name
        self.kind = kind
        self.params = params
        self.line = line

    def param(self, name):
        return next((p for p in self.params if p.name == name), None)


def read_tsv(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n").rstrip("\r")
            if not line or line.startswith("#"):
                continue
            rows.append((number, line.split("\t")))
    return rows


def read_keys(path):
    keys = {}
    order = []
    for number, cols in read_tsv(path):
        where = f"{path}:{number}"
        if len(cols) < 2:
            raise GenError(f"{where}: expected key, kind and placeholders")
        name, kind = cols[0].strip(), cols[1].strip()
        decl = cols[2].strip() if len(cols) > 2 else ""
        if kind not in ("getter", "method", "plural"):
            raise GenError(f"{where}: unknown kind '{kind}'")
        if name in keys:
            raise GenError(f"{where}: key '{name}' defined twice")
        params = [Param(s, where) for s in decl.split(",") if s.strip()] if decl else []
        if kind == "getter" and params:
            raise GenError(f"{where}: a getter takes no placeholders")
        if kind != "getter" and not params:
            raise GenError(f"{where}: a {kind} needs placeholders")
        keys[name] = Key(name, kind, params, number)
        order.append(name)
    return keys, order


# ---- text parsing -------------------------------------------------------

class Parser:
    def __init__(self, text, where):
        self.s = text
        self.i = 0
        self.where = where

    def fail(self, msg):
        raise GenError(f"{self.where}: {msg} at column {self.i + 1}")

    def parse(self, stop_at_brace=False):
        """Returns a list of nodes: ('lit', str) | ('arg', name) | ('plural', name, {form: nodes})."""
        nodes = []
        buf = []
        while self.i < len(self.s):
            c = self.s[self.i]
            if c == "\\":
                if self.i + 1 >= len(self.s):
                    self.fail("dangling backslash")
                n = self.s[self.i + 1]
                mapping = {"n": "\n", "t": "\t", "\\": "\\", "{": "{", "}": "}"}
                if n not in mapping:
                    self.fail(f"unknown escape \\{n}")
                buf.append(mapping[n])
                self.i += 2
            elif c == "{":
                if buf:
                    nodes.append(("lit", "".join(buf)))
                    buf = []
                nodes.append(self.placeholder())
            elif c == "}":
                if stop_at_brace:
                    break
                self.fail("unbalanced '}'")
            else:
                buf.append(c)
                self.i += 1
        if buf:
            nodes.append(("lit", "".join(buf)))
        return nodes

    def ident(self):
        start = self.i
        while self.i < len(self.s) and (self.s[self.i].isalnum() or self.s[self.i] == "_"):
            self.i += 1
        if start == self.i:
            self.fail("expected a name")
        return self.s[start:self.i]

    def skip_spaces(self):
        while self.i < len(self.s) and self.s[self.i] == " ":
            self.i += 1

    def placeholder(self):
        self.i += 1  # {
        name = self.ident()
        if self.i < len(self.s) and self.s[self.i] == "}":
            self.i += 1
            return ("arg", name)
        self.skip_spaces()
        if self.s[self.i:self.i + 1] != ",":
            self.fail("expected '}' or ', plural,'")
        self.i += 1
        self.skip_spaces()
        if self.ident() != "plural":
            self.fail("only plural selections are supported")
        self.skip_spaces()
        if self.s[self.i:self.i + 1] != ",":
            self.fail("expected ','")
        self.i += 1
        forms = {}
        while True:
            self.skip_spaces()
            if self.i >= len(self.s):
                self.fail("unterminated plural")
            if self.s[self.i] == "}":
                self.i += 1
                break
            form = self.ident()
            if form not in ("zero", "one", "other"):
                self.fail(f"unknown plural form '{form}'")
            if form in forms:
                self.fail(f"plural form '{form}' given twice")
            self.skip_spaces()
            if self.s[self.i:self.i + 1] != "{":
                self.fail("expected '{' after plural form")
            self.i += 1
            forms[form] = self.parse(stop_at_brace=True)
            if self.s[self.i:self.i + 1] != "}":
                self.fail("unterminated plural form")
            self.i += 1
        if "other" not in forms:
            self.fail("a plural needs an 'other' form")
        return ("plural", name, forms)


def used_names(nodes, out=None):
    out = set() if out is None else out
    for n in nodes:
        if n[0] == "arg":
            out.add(n[1])
        elif n[0] == "plural":
            out.add(n[1])
            for f in n[2].values():
                used_names(f, out)
    return out


def check_nodes(nodes, key, where):
    for n in nodes:
        if n[0] in ("arg", "plural"):
            p = key.param(n[1])
            if p is None:
                raise GenError(f"{where}: '{key.name}' has no placeholder '{n[1]}'")
            if n[0] == "plural":
                if p.kind != "int":
                    raise GenError(f"{where}: plural over non-integer '{n[1]}'")
                if key.kind != "plural":
                    raise GenError(f"{where}: '{key.name}' is not declared plural in keys.tsv")
                for f in n[2].values():
                    check_nodes(f, key, where)
    return nodes


# ---- code generation -------------------------------------------------------

def cpp_string(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif o < 0x20:
            out.append(f"\\u{o:04x}")
        elif o < 0x80:
            out.append(ch)
        else:
            out.append(f"\\u{o:04x}" if o <= 0xFFFF else f"\\U{o:08x}")
    # \u takes exactly four digits, so a following hex digit stays literal
    return 'u"' + "".join(out) + '"'


def piece_expr(n, key):
    """A QStringView-convertible expression for a literal or placeholder node."""
    if n[0] == "lit":
        return cpp_string(n[1])
    p = key.param(n[1])
    if p.kind == "int":
        return f"QString::number({p.name})"
    if p.kind == "text":
        return p.name
    return f"enumText_{p.name}({p.name})"


def join_expr(nodes, key, plural_vars):
    """C++ expression (a QString) joining the nodes; plural nodes are read from
    the local variables computed before (plural_vars maps node id to name)."""
    parts = []
    for n in nodes:
        if n[0] == "plural":
            parts.append(plural_vars[id(n)])
        else:
            parts.append(piece_expr(n, key))
    if not parts:
        return "QString()"
    if len(parts) == 1 and nodes[0][0] == "lit":
        return f"QStringLiteral({parts[0][1:]})"
    return "l10n::join({" + ", ".join(parts) + "})"


def render_body(nodes, key):
    """Statements that compute the text and return it."""
    lines = []
    plural_vars = {}
    for n in nodes:
        if n[0] != "plural":
            continue
        _, name, forms = n
        var = f"plural{len(plural_vars)}"
        plural_vars[id(n)] = var
        for form in forms.values():
            if any(inner[0] == "plural" for inner in form):
                raise GenError(f"'{key.name}': a plural form cannot hold another plural")
        has_zero = "true" if "zero" in forms else "false"
        has_one = "true" if "one" in forms else "false"
        lines.append(f"    QString {var};\n")
        lines.append(f"    switch (l10n::pluralForm(localeTag(), {name}, {has_zero}, {has_one})) {{\n")
        for f in ("zero", "one"):
            if f in forms:
                lines.append(f"    case l10n::PluralForm::{f}:\n")
                lines.append(f"        {var} = {join_expr(forms[f], key, plural_vars)};\n")
                lines.append("        break;\n")
        lines.append("    default:\n")
        lines.append(f"        {var} = {join_expr(forms['other'], key, plural_vars)};\n")
        lines.append("        break;\n")
        lines.append("    }\n")
    lines.append(f"    return {join_expr(nodes, key, plural_vars)};\n")
    return "".join(lines)


def method_signature(key, cls=None):
    params = ", ".join(p.cpp_decl() for p in key.params)
    name = cpp_name(key.name)
    return f"QString {cls + '::' if cls else ''}{name}({params}) const"


def enums_of(keys):
    enums = {}
    for k in keys.values():
        for p in k.params:
            if p.kind == "enum":
                known = enums.get(p.enum_name)
                if known is not None and known != p.enum_values:
                    raise GenError(f"enumeration {p.enum_name} declared with different values")
                enums[p.enum_name] = p.enum_values
    return enums


HEADER_NOTE = "// Generated from app/core/l10n/data by generate_catalogue.py. Do not edit.\n"


def gen_base(keys, order, out_dir):
    enums = enums_of(keys)
    h = [HEADER_NOTE, "#pragma once\n\n",
         '#include "l10n/app_localizations_support.h"\n\n',
         "#include <QString>\n", "#include <QStringView>\n", "#include <QtCore/qcontainerfwd.h>\n\n",
         "#include <memory>\n", "#include <optional>\n", "#include <span>\n\n",
         "class QObject;\n\n",
         "namespace cirrodesk {\n\n"]
    for name in sorted(enums):
        h.append(f"enum class {name};\n")
    h.append("""
// The message catalogue of the interface: one accessor per message key. Made
// for one language by lookupAppLocalizations() or directly as a language
// class (AppLocalizationsEn for services without a window).
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The canonical tag of the catalogue's locale: "de", "en", ..., "zh_TW".
    const QString& localeTag() const { return _localeTag; }

    // The catalogue of the window that holds context (every window process
    // shares one); null before a language was installed.
    static const AppLocalizations* of(const QObject* context);

""")
    for k in order:
        key = keys[k]
        h.append(f"    virtual {method_signature(key)} = 0;\n")
    h.append("""
protected:
    explicit AppLocalizations(QString localeTag) : _localeTag(std::move(localeTag)) {}

private:
    QString _localeTag;
};

// A new catalogue for the locale: zh with country TW gives traditional
// Chinese, otherwise the language decides. Throws UnsupportedLocaleError for
// a language without a catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);

namespace l10n {

// What a language file says for each key, for tests and tools.
enum class KeyKind { getter, method, plural };
enum class PlaceholderType { integer, text, enumeration };
struct PlaceholderInfo {
    const char* name;
    PlaceholderType type;
};
struct KeyInfo {
    const char* key;
    KeyKind kind;
    std::span<const PlaceholderInfo> placeholders;
};
// Every key, in the order of keys.tsv.
std::span<const KeyInfo> catalogueKeys();

// Calls the accessor of key with the given values (qint64 for integers,
// QString for texts, the value's index for enumerations); nullopt for an
// unknown key or values that do not fit.
std::optional<QString> callAccessor(const AppLocalizations& catalogue, QStringView key,
                                    const QVariantList& values);

} // namespace l10n
} // namespace cirrodesk
""")
    write(out_dir, "app_localizations.h", "".join(h))

    type_names = {"int": "integer", "text": "text", "enum": "enumeration"}
    c = [HEADER_NOTE, '#include "l10n/app_localizations.h"\n\n',
         "#include <QVariant>\n\n"]
    for name in sorted(enums):
        c.append(f"namespace cirrodesk {{ enum class {name}; }}\n")
    c.append("\nnamespace cirrodesk::l10n {\n\nnamespace {\n\n")
    for k in order:
        key = keys[k]
        if key.params:
            ph = ", ".join(f'{{"{p.name}", PlaceholderType::{type_names[p.kind]}}}' for p in key.params)
            c.append(f"constexpr PlaceholderInfo placeholders_{k}[] = {{{ph}}};\n")
    c.append("""
constexpr KeyInfo keys[] = {
""")
    for k in order:
        key = keys[k]
        span = f"placeholders_{k}" if key.params else "{}"
        c.append(f'    {{"{k}", KeyKind::{key.kind}, {span}}},\n')
    c.append("""};

bool isInt(const QVariant& v) { return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int; }
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

using Caller = std::optional<QString> (*)(const AppLocalizations&, const QVariantList&);

""")
    for k in order:
        key = keys[k]
        conds = [f"values.size() == {len(key.params)}"]
        args = []
        for i, p in enumerate(key.params):
            if p.kind == "int":
                conds.append(f"isInt(values[{i}])")
                args.append(f"values[{i}].toLongLong()")
            elif p.kind == "text":
                conds.append(f"isText(values[{i}])")
                args.append(f"values[{i}].toString()")
            else:
                conds.append(f"isInt(values[{i}])")
                args.append(f"static_cast<{p.enum_name}>(values[{i}].toInt())")
        unused = "" if key.params else "[[maybe_unused]] "
        c.append(f"std::optional<QString> call_{k}(const AppLocalizations& catalogue, {unused}const QVariantList& values)\n{{\n")
        c.append(f"    if (!({' && '.join(conds)}))\n        return std::nullopt;\n")
        c.append(f"    return catalogue.{cpp_name(k)}({', '.join(args)});\n}}\n\n")
    c.append("constexpr Caller callers[] = {\n")
    for k in order:
        c.append(f"    &call_{k},\n")
    c.append("""};

} // namespace

std::span<const KeyInfo> catalogueKeys()
{
    return keys;
}

std::optional<QString> callAccessor(const AppLocalizations& catalogue, QStringView key,
                                    const QVariantList& values)
{
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        if (QLatin1StringView(keys[i].key) == key)
            return callers[i](catalogue, values);
    }
    return std::nullopt;
}

} // namespace cirrodesk::l10n
""")
    write(out_dir, "app_localizations.cpp", "".join(c))
    return enums


def gen_language(keys, order, texts, lang, enums, base_texts):
    file, suffix, tag, base, unit = lang
    cls = f"AppLocalizations{suffix}"
    parent = f"AppLocalizations{base}" if base else "AppLocalizations"
    h = [f"class {cls} : public {parent} {{\npublic:\n"]
    h.append(f'    {cls}() : {cls}(QStringLiteral("{tag}")) {{}}\n\n')
    c = []
    for k in order:
        if base and k not in texts:
            continue  # answered by the base language
        key = keys[k]
        nodes = texts.get(k)
        if nodes is None:
            nodes = base_texts[k]
        h.append(f"    {method_signature(key)} override;\n")
        c.append(method_signature(key, cls) + "\n{\n")
        for p in key.params:
            if p.kind == "enum" and p.name in used_names(nodes):
                vals = ", ".join(f'u"{p.enum_name}.{v}"' for v in p.enum_values)
                c.append(f"    auto enumText_{p.name} = [](auto value) {{\n")
                c.append(f"        static constexpr QStringView names[] = {{{vals}}};\n")
                c.append(f"        const auto index = static_cast<qsizetype>(value);\n")
                c.append(f"        return index >= 0 && index < qsizetype(std::size(names)) ? names[index].toString()\n")
                c.append(f'                                                               : QStringLiteral("{p.enum_name}.") + QString::number(index);\n')
                c.append("    };\n")
        unused = [p.name for p in key.params if p.name not in used_names(nodes)]
        for u in unused:
            c.append(f"    Q_UNUSED({u});\n")
        c.append(render_body(nodes, key) + "}\n\n")
    h.append(f"\nprotected:\n    explicit {cls}(QString localeTag) : {parent}(std::move(localeTag)) {{}}\n")
    h.append("};\n\n")
    return "".join(h), "".join(c)


def write(out_dir, name, content):
    path = os.path.join(out_dir, name)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    try:
        keys, order = read_keys(os.path.join(args.data, "keys.tsv"))
        parsed = {}
        for lang in LANGUAGES:
            path = os.path.join(args.data, lang[0] + ".tsv")
            texts = {}
            for number, cols in read_tsv(path):
                where = f"{path}:{number}"
                if len(cols) != 2:
                    raise GenError(f"{where}: expected key<TAB>text")
                k, text = cols
                if k not in keys:
                    raise GenError(f"{where}: unknown key '{k}'")
                if k in texts:
                    raise GenError(f"{where}: key '{k}' given twice")
                texts[k] = check_nodes(Parser(text, where).parse(), keys[k], where)
            parsed[lang[0]] = texts
        missing_en = [k for k in order if k not in parsed["en"]]
        if missing_en:
            raise GenError("en.tsv lacks " + ", ".join(missing_en))
        enums = gen_base(keys, order, args.out)
        units = {}
        for lang in LANGUAGES:
            base_texts = parsed["zh"] if lang[3] else parsed["en"]
            if lang[3]:
                base_texts = {k: parsed["zh"].get(k, parsed["en"][k]) for k in order}
            h, c = gen_language(keys, order, parsed[lang[0]], lang, enums, base_texts)
            units.setdefault(lang[4], []).append((h, c))
        for unit, parts in units.items():
            hdr = [HEADER_NOTE, "#pragma once\n\n", '#include "l10n/app_localizations.h"\n\n',
                   "namespace cirrodesk {\n\n"]
            src = [HEADER_NOTE, f'#include "l10n/app_localizations_{unit}.h"\n\n',
                   "#include <iterator>\n\n"]
            for name in sorted(enums):
                src.append(f"namespace cirrodesk {{ enum class {name}; }}\n")
            src.append("\nnamespace cirrodesk {\n\n")
            for h, c in parts:
                hdr.append(h)
                src.append(c)
            hdr.append("} // namespace cirrodesk\n")
            src.append("} // namespace cirrodesk\n")
            write(args.out, f"app_localizations_{unit}.h", "".join(hdr))
            write(args.out, f"app_localizations_{unit}.cpp", "".join(src))
    except GenError as e:
        print(f"generate_catalogue: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
