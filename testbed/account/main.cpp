// account: the exact account of a saved world (testbed/account/README.md).
//
//   account JOBS-FILE WORLD-DIR
//
// JOBS-FILE says what the host asked of each job (account.h, ParseJobs);
// WORLD-DIR holds what was saved from the simulator (discs.txt,
// histories.txt, audit.txt). Prints the account (one line per disc the jobs
// worked), then one line per finding; exit 0 when there is none, 1 when
// there is one, 2 when the files cannot be read.
#include "account.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: account JOBS-FILE WORLD-DIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "account: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<account::Job> jobs;
    account::Allowances allow;
    std::string err;
    if (!account::ParseJobs(text.str(), &jobs, &allow, &err))
    {
        std::fprintf(stderr, "account: %s: %s\n", argv[1], err.c_str());
        return 2;
    }
    account::Records world;
    if (!account::ReadRecordsFolder(argv[2], &world, &err))
    {
        std::fprintf(stderr, "account: %s\n", err.c_str());
        return 2;
    }
    account::Judged j = account::Judge(world, jobs, allow);
    for (const std::string& l : j.table)
        std::printf("  %s\n", l.c_str());
    for (const std::string& f : j.findings)
        std::printf("FINDING %s\n", f.c_str());
    std::printf("%s\n", j.findings.empty() ? "account: every disc as asked"
                                           : ("account: " + std::to_string(j.findings.size()) + " findings").c_str());
    return j.findings.empty() ? 0 : 1;
}
