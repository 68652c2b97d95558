#!/usr/bin/env python3
"""scripts/check-hook-globals on small source folders: what it reports, with
file and line, and what it leaves alone."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-hook-globals")

# (source, names the check reports in it with their lines)
REPORTED = [
    ("struct A {\n    static std::function<void()> f;\n};\n", [(2, "f")]),
    ("class W : public QObject {\n    Q_OBJECT\npublic:\n    static inline std::function<QCoro::Task<bool>(QWidget* context)>\n"
     "        confirm;\n};\n", [(4, "confirm")]),
    ("struct A {\n    inline static std::function<int()> g = [] { return 1; };\n};\n", [(2, "g")]),
    ("namespace n {\ninline std::function<int()> probes = &probe;\n}\n", [(2, "probes")]),
    ("extern std::function<bool()> onThisComputer;\n", [(1, "onThisComputer")]),
    ("namespace cirrodesk {\nstd::function<void(const QString&)> A::open = [](const QString& path) {\n"
     "    if (path.isEmpty())\n        return;\n};\n}\n", [(2, "A::open")]),
    ("class B {\npublic:\n    using Factory = std::function<int*(const int& x)>;\n    static Factory make;\n};\n"
     "B::Factory B::make = &fallback;\n", [(4, "make"), (6, "B::make")]),
    ("namespace {\nstd::function<void()> localSink;\n}\n", [(2, "localSink")]),
    ("struct A {\n    static inline std::function<void()> clear { [] {} };\n};\n", [(2, "clear")]),
]

# Sources with std::function that is no process-wide replaceable function.
LEFT_ALONE = [
    "struct A {\n    std::function<void()> onDone;\n    QList<std::function<void()>> steps;\n};\n",
    "struct A {\n    static void run(std::function<void()> done);\n    static std::function<void()> make();\n};\n",
    "std::function<bool(const QString&)> matcherFor(const QString& group, bool exact)\n{\n    return {};\n}\n",
    "void watch(const QString& path, std::function<void(bool removed)> onEvent = {});\n",
    "using Handler = std::function<void()>;\nvoid f(Handler h);\nstruct A {\n    Handler own;\n};\n",
    "struct A {\n    static inline Hook<void(QWidget* c, std::function<void()> onSaved)> save { \"A::save\" };\n};\n",
    "// static std::function<void()> f;\n/* extern std::function<bool()> g; */\n"
    "const char* text = \"static std::function<void()> h;\";\nQChar brace = QLatin1Char('{');\n",
    "void f()\n{\n    static std::function<void()> once;\n    std::function<void()> later = [] {};\n}\n",
    "enum class Kind { a, b };\nstruct A {\n    Kind kind;\n};\n",
]


def run_check(files, folder="src"):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        result = subprocess.run([sys.executable, CHECK, "--root", root, os.path.join(root, folder)],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckHookGlobalsTest(unittest.TestCase):
    def test_reports_every_plain_function_global_with_file_and_line(self):
        for index, (source, expected) in enumerate(REPORTED):
            with self.subTest(case=index):
                code, output = run_check({"feature/sample.h": source})
                self.assertEqual(code, 1, output)
                reported = [line.split(": ", 1)[0] + " " + line.split("'")[1] for line in output.splitlines()]
                self.assertEqual(reported, [f"src/feature/sample.h:{line} {name}" for line, name in expected])

    def test_leaves_members_parameters_locals_and_hooks_alone(self):
        for index, source in enumerate(LEFT_ALONE):
            with self.subTest(case=index):
                code, output = run_check({"feature/sample.cpp": source})
                self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
