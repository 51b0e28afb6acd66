// convert-bench IN... OUTDIR: converts each input into OUTDIR as the program does and prints
// "input TAB output-or-- TAB converted|skipped|error: message TAB milliseconds" per input.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "imaging/ProcessImage.h"
#include "platform/posix/ProcessSignals.h"

namespace {

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN... OUTDIR\n", argv[0]);
        return 2;
    }
    std::string folder = argv[argc - 1];
    if (folder.back() != '/') {
        folder += '/';
    }
    vistrel::posix::setProcessSignals();
    for (int i = 1; i < argc - 1; ++i) {
        const std::string input = argv[i];
        std::string output = "-";
        std::string outcome;
        const auto start = std::chrono::steady_clock::now();
        try {
            std::string converted;
            if (vistrel::imaging::ProcessImage(input, folder, converted)) {
                output = converted;
                outcome = "converted";
            } else {
                outcome = "skipped";
            }
        } catch (const std::exception& error) {
            outcome = "error: " + oneLine(error.what());
        }
        const std::chrono::duration<double, std::milli> taken =
            std::chrono::steady_clock::now() - start;
        std::printf("%s\t%s\t%s\t%.1f\n", oneLine(input).c_str(), output.c_str(), outcome.c_str(),
                    taken.count());
        std::fflush(stdout);
    }
    return 0;
}
