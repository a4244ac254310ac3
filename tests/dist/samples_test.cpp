// The sample label files of samples/: they are what the generator writes,
// the print file identification takes DISC.PRN for a "Tavlo Imager Elite"
// file, the simulated printer charges the ink the file names, and the ink-low
// estimate reads the same fields.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "printer/ink_estimate.h"
#include "printfile/print_file.h"
#include "world.h"

#ifndef SAMPLES_DIR
#error "SAMPLES_DIR must name the samples folder"
#endif

namespace
{

const std::string kPrn = std::string(SAMPLES_DIR) + "/DISC.PRN";
const std::string kStd = std::string(SAMPLES_DIR) + "/DISC.STD";

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(Samples, AreWhatTheGeneratorWrites)
{
    char dir[] = "/tmp/zantro-samples-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        execl(MAKE_SAMPLES, MAKE_SAMPLES, dir, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* name : {"DISC.PRN", "DISC.STD"})
    {
        std::string made = std::string(dir) + "/" + name;
        std::string committed = ReadFile(std::string(SAMPLES_DIR) + "/" + name);
        EXPECT_FALSE(committed.empty()) << name;
        EXPECT_EQ(ReadFile(made), committed) << name << " differs from the generator's output";
        unlink(made.c_str());
    }
    rmdir(dir);
}

TEST(Samples, PrintFileIsForTheImagerElite)
{
    EXPECT_EQ(IdentifyPrintFile(kPrn.c_str()), PRINT_MODEL_IMAGER_ELITE);
    struct
    {
        const char* printer;
        bool fits;
    } rows[] = {
        {"Tavlo Imager Elite", true}, {"Tavlo Imager Elite (copy 2)", true},
        {"Tavlo Imager Quad", false}, {"Tavlo Duo Hexa", false},
        {"Office Laser", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PrintFileMatchesPrinter(r.printer, kPrn.c_str()), r.fits) << r.printer;
    char name[64];
    PrintModelName(IdentifyPrintFile(kPrn.c_str()), name, sizeof name);
    EXPECT_STREQ(name, "Tavlo Imager Elite");

    // The design is a label design for any printer, and a real file.
    EXPECT_EQ(IdentifyPrintFile(kStd.c_str()), PRINT_MODEL_LABEL);
    EXPECT_TRUE(PrintFileMatchesPrinter("Tavlo Imager Elite", kStd.c_str()));
    EXPECT_EQ(ReadFile(kStd).compare(0, 16, "LABEL DESIGN 1\r\n"), 0);
}

TEST(Samples, InkFieldsAreReadByTheSimulatedPrinterAndTheEstimate)
{
    // The simulated printer adds the file's per-disc consumptions to its
    // ink-used counters for every print.
    sim::Machine w(sim::Config(), 0);
    std::string prn = ReadFile(kPrn);
    w.SubmitDocument("printer", "DISC.PRN", prn, 0);
    w.SubmitDocument("printer", "DISC.PRN", prn, 0);
    for (sim::Micros t = 0; t <= 60000000 && w.Prints() < 2; t += 100000)
        w.Advance(t);
    ASSERT_EQ(w.Prints(), 2);
    EXPECT_EQ(w.Ink(0), 2u * 3100000);
    EXPECT_EQ(w.Ink(1), 2u * 2800000);
    EXPECT_EQ(w.Ink(2), 2u * 3300000);
    EXPECT_EQ(w.Ink(3), 2u * 1700000);
    EXPECT_EQ(w.InkLowBits(), 0);

    // The driver's estimate from the same file: fresh cartridges give
    // 630000000 / 3300000 = 190 discs (the yellow channel limits);
    // after those two prints, 188.
    PrinterStatus fresh{4, {0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(EstimateDiscsBeforeInkLow(kPrn.c_str(), &fresh), 190);
    PrinterStatus used{4, {w.Ink(0), w.Ink(1), w.Ink(2), w.Ink(3), 0, 0}};
    EXPECT_EQ(EstimateDiscsBeforeInkLow(kPrn.c_str(), &used), 188);
}

} // namespace
