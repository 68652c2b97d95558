// Replays fuzz inputs without a fuzzing engine: `fuzz_replay <target> <path>...`
// feeds the named target every file under each path (a folder, read
// recursively in name order, or a single file). A path that does not exist is
// skipped, so a target without saved crash inputs needs no empty folder. An
// input that breaks the target ends the process as it would end the fuzzer.
#include "fuzz_replay_targets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> replayInputs(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        files.push_back(path);
    } else if (std::filesystem::is_directory(path, error)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay <target> [file or folder]...\n");
        return 2;
    }
    const FuzzReplayTarget* target = nullptr;
    for (const FuzzReplayTarget& candidate : kFuzzReplayTargets) {
        if (std::strcmp(candidate.name, argv[1]) == 0)
            target = &candidate;
    }
    if (target == nullptr) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
        return 2;
    }
    int count = 0;
    double slowest = 0;
    std::string slowestName;
    for (int i = 2; i < argc; ++i) {
        for (const std::filesystem::path& file : replayInputs(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto started = std::chrono::steady_clock::now();
            target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (seconds > slowest) {
                slowest = seconds;
                slowestName = file.string();
            }
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "fuzz_replay: %s has no inputs to replay\n", target->name);
        return 1;
    }
    std::printf("fuzz_replay: %s ran %d inputs; slowest %.3f s (%s)\n", target->name, count, slowest, slowestName.c_str());
    return 0;
}
