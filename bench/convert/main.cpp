// convert-bench IN... OUTDIR: converts each input into OUTDIR as the program does and prints
// "input TAB output-or-- TAB converted|skipped|error: message TAB milliseconds" per input.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Process.h"
#include "imaging/ProcessImage.h"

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
    const std::vector<std::string> arguments = vistrel::bench::utf8Arguments(argc, argv);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s IN... OUTDIR\n", argv[0]);
        return 2;
    }
    std::string folder = arguments.back();
    if (folder.back() != '/' && folder.back() != '\\') {
        folder += '/';
    }
    vistrel::bench::prepareProcess();
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& input = arguments[i];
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
