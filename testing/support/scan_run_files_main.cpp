// scan_run_files: the card-data scanner of a run's files for the shell tests.
//
//   scan_run_files [--password TEXT]... [--skip NAME]... PATH...
//
// Reads every file under each PATH (a directory, or one file) as the test
// scanner does, looking for the test card's number, track 2 and PIN block,
// any Luhn-valid card number and each password given; files named by --skip
// (what the run was given, or what a peer wrote) are not read. Prints each
// finding, masked, and exits 1 when there is one; otherwise prints
// "scan_run_files: no card data in PATH..." and exits 0. Exit status 2 on bad
// use.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/LogScanner.h"

int main(int argc, char** argv) {
    std::vector<pvtest::RunSecret> secrets = pvtest::testCardSecrets();
    std::vector<std::string> skip, paths;
    for (int i = 1; i < argc; ++i) {
        const bool valued = std::strcmp(argv[i], "--password") == 0 || std::strcmp(argv[i], "--skip") == 0;
        if (valued && i + 1 < argc) {
            if (argv[i][2] == 'p')
                secrets.push_back({"password", argv[i + 1]});
            else
                skip.push_back(argv[i + 1]);
            ++i;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: scan_run_files [--password TEXT]... [--skip NAME]... PATH...\n");
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: scan_run_files [--password TEXT]... [--skip NAME]... PATH...\n");
        return 2;
    }
    const std::vector<std::string> found = pvtest::runFileFindings(paths, secrets, skip);
    for (const std::string& f : found)
        std::printf("scan_run_files: card data: %s\n", f.c_str());
    if (!found.empty())
        return 1;
    std::string all;
    for (const std::string& p : paths)
        all += " " + p;
    std::printf("scan_run_files: no card data in%s\n", all.c_str());
    return 0;
}
