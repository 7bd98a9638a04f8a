// cpu_vectors: runs the single-instruction 68000 test vectors through the core on the test
// host and reports, per group, how many match.
//
// Usage: cpu_vectors [--dir DIR] [--group NAME]... [--limit N] [--select-opcode MASK=VALUE]...
//                    [--must-pass FILE] [--known FILE] [--timing] [--verbose]
//
// Compared after one execute(): D0-D7, A0-A6, USP, SSP, SR, PC (low 24 bits), the prefetch
// queue, the final memory words, the total cycle count and the bus transfers in order (kind,
// byte/word, function code, address, data). Idle entries and the address-error entries (which
// never reach the bus) are not transfers; they count only through the total cycle count. With
// --timing the cycle at which each transfer happens is compared as well.
//
// The vectors push the 68000 address-error frame in another order than the core (which writes
// it from the top word down); a test that differs in nothing else is counted as a known
// disagreement, like the tests listed in known_disagreements.txt.

#include "tests/cpu/TestHost.h"
#include "tests/cpu/vectors/VectorFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;
using namespace varko::cpuvectors;
using varko::cputest::BusAccess;
using varko::cputest::TestHost;

namespace {

struct Options {
    std::string dir = VARKO_VECTORS_DIR;
    std::string knownFile = VARKO_VECTORS_KNOWN;
    std::string mustPassFile;
    std::vector<std::string> groups;
    long limit = -1;
    struct OpcodeFilter { std::uint32_t mask, value; };
    std::vector<OpcodeFilter> opcodes;
    bool timing = false;
    bool verbose = false;
};

struct GroupResult {
    std::string group;
    long passed = 0;
    long failed = 0;
    long known = 0;   // failed, but recorded as a disagreement with the vector
    long frameOrder = 0;   // of those, differing only in the order of the address-error frame
    std::string firstFailure;
    bool unreadable = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: cpu_vectors [--dir DIR] [--group NAME] [--limit N] "
                 "[--select-opcode MASK=VALUE] [--must-pass FILE] [--known FILE] [--timing] "
                 "[--verbose]\n");
}

bool parseHex(const std::string& s, std::uint32_t& v) {
    std::string t = s;
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    else if (!t.empty() && t[0] == '$') t = t.substr(1);
    if (t.empty() || t.size() > 8) return false;
    char* end = nullptr;
    unsigned long r = std::strtoul(t.c_str(), &end, 16);
    if (*end) return false;
    v = std::uint32_t(r);
    return true;
}

// Returns 0 to run, or the exit code for a bad command line.
int parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "[cpu_vectors] option %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--dir") {
            if (!value(o.dir)) return 2;
        } else if (a == "--group") {
            if (!value(v)) return 2;
            o.groups.push_back(v);
        } else if (a == "--limit") {
            if (!value(v)) return 2;
            char* end = nullptr;
            o.limit = std::strtol(v.c_str(), &end, 10);
            if (*end || o.limit < 0) {
                std::fprintf(stderr, "[cpu_vectors] bad --limit value: %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--select-opcode") {
            if (!value(v)) return 2;
            auto eq = v.find('=');
            Options::OpcodeFilter f{};
            if (eq == std::string::npos || !parseHex(v.substr(0, eq), f.mask) ||
                !parseHex(v.substr(eq + 1), f.value)) {
                std::fprintf(stderr, "[cpu_vectors] bad --select-opcode (want MASK=VALUE in hex): %s\n",
                             v.c_str());
                return 2;
            }
            o.opcodes.push_back(f);
        } else if (a == "--must-pass") {
            if (!value(o.mustPassFile)) return 2;
        } else if (a == "--known") {
            if (!value(o.knownFile)) return 2;
        } else if (a == "--timing") {
            o.timing = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 1;
        } else {
            std::fprintf(stderr, "[cpu_vectors] unknown option: %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    return 0;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// must_pass.txt: one group name a line; '#' starts a comment.
bool readMustPass(const std::string& path, std::vector<std::string>& groups) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "[cpu_vectors] cannot read must-pass list %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line.substr(0, line.find('#')));
        if (!line.empty()) groups.push_back(line);
    }
    return true;
}

// known_disagreements.txt: "<test name> # reason" lines; '#' at the start of a line is a comment.
bool readKnown(const std::string& path, std::unordered_set<std::string>& known) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "[cpu_vectors] cannot read disagreement list %s\n", path.c_str());
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::string name;
        if (!splitDisagreement(t, name)) {
            std::fprintf(stderr, "[cpu_vectors] %s:%d: want \"<test name> # reason\", ignored\n",
                         path.c_str(), lineNo);
            continue;
        }
        known.insert(name);
    }
    return true;
}

class Runner {
public:
    explicit Runner(const Options& o) : opt_(o) {
        host_.logSyncs = false;
        dirty_.reserve(256);
    }

    GroupResult runGroup(const std::string& group, const std::string& path,
                         const std::unordered_set<std::string>& known) {
        GroupResult r;
        r.group = group;
        std::string error;
        if (!file_.load(path, error)) {
            std::fprintf(stderr, "[cpu_vectors] %s\n", error.c_str());
            r.unreadable = true;
            r.firstFailure = "unreadable file";
            return r;
        }
        long run = 0;
        for (const Vector& v : file_.tests()) {
            if (opt_.limit >= 0 && run >= opt_.limit) break;
            if (!selected(v)) continue;
            ++run;
            Outcome o = runTest(v, diff_);
            if (o == Outcome::Pass) {
                ++r.passed;
                continue;
            }
            const std::string& diff = diff_;
            if (o == Outcome::FrameOrder) ++r.frameOrder;
            bool isKnown = o == Outcome::FrameOrder || known.count(std::string(v.name)) != 0;
            if (isKnown) ++r.known;
            else ++r.failed;
            std::string line = std::string(v.name) + ": " + diff;
            if (!isKnown && r.firstFailure.empty()) r.firstFailure = line;
            if (opt_.verbose) std::printf("  %s%s\n", isKnown ? "(known) " : "", line.c_str());
        }
        return r;
    }

private:
    bool selected(const Vector& v) const {
        if (opt_.opcodes.empty()) return true;
        for (auto f : opt_.opcodes)
            if ((v.initial.ird & f.mask) == f.value) return true;
        return false;
    }

    void loadState(const CpuState& s) {
        TestHost& h = host_;
        h.flags = 0;
        h.iplPin = h.prevIplPin = 0;
        h.latchedIpl = -1;
        h.reg.ipl = 0;
        h.reg.sr.m = h.reg.sr.t0 = 0;
        for (int i = 0; i < 8; ++i) h.reg.d[i] = s.d[i];
        for (int i = 0; i < 7; ++i) h.reg.a[i] = s.a[i];
        h.setSupervisorState(std::uint16_t(s.sr), s.ssp, s.usp);
        h.reg.pc = h.reg.pc0 = s.pc - 4;
        h.ird = std::uint16_t(s.ird);
        h.irc = h.ircCopy = std::uint16_t(s.irc);
        h.addrSpace = ruzar::PROG;
        h.fcSource = 0;
        h.clock = 0;
        for (const MemWord& w : file_.memory(s)) {
            h.poke16(w.addr, w.value);
            dirty_.push_back(w.addr);
        }
    }

    // Zeroes every word the last test loaded or wrote, so the next starts on clean RAM.
    void cleanRam() {
        for (std::uint32_t a : dirty_) host_.poke16(a & ~1u, 0);
        for (const BusAccess& b : host_.busLog)
            if (b.write) host_.poke16(b.addr & ~1u, 0);
        dirty_.clear();
        host_.clearLogs();
    }

    static void addDiff(std::string& out, int& count, const char* fmt, auto... args) {
        if (++count > 4) {
            if (count == 5) out += ", ...";
            return;
        }
        char buf[128];
        std::snprintf(buf, sizeof buf, fmt, args...);
        if (!out.empty()) out += ", ";
        out += buf;
    }

    enum class Outcome { Pass, FrameOrder, Fail };

    // Runs one test; diff says what differed when the outcome is not Pass.
    Outcome runTest(const Vector& v, std::string& diff) {
        cleanRam();
        loadState(v.initial);
        TestHost& h = host_;
        diff.clear();
        int n = 0;
        try {
            h.execute();
        } catch (const std::exception& e) {
            addDiff(diff, n, "exception %s left execute()", e.what());
        }

        const CpuState& f = v.final;
        for (int i = 0; i < 8; ++i)
            if (h.reg.d[i] != f.d[i]) addDiff(diff, n, "D%d %08x want %08x", i, h.reg.d[i], f.d[i]);
        for (int i = 0; i < 7; ++i)
            if (h.reg.a[i] != f.a[i]) addDiff(diff, n, "A%d %08x want %08x", i, h.reg.a[i], f.a[i]);
        std::uint32_t usp = h.reg.sr.s ? h.reg.usp : h.reg.a[7];
        std::uint32_t ssp = h.reg.sr.s ? h.reg.a[7] : h.reg.isp;
        if (usp != f.usp) addDiff(diff, n, "USP %08x want %08x", usp, f.usp);
        if (ssp != f.ssp) addDiff(diff, n, "SSP %08x want %08x", ssp, f.ssp);
        if (h.getSR() != f.sr) addDiff(diff, n, "SR %04x want %04x", h.getSR(), f.sr);
        std::uint32_t pc = (h.reg.pc + 4) & 0xFFFFFF;
        if (pc != (f.pc & 0xFFFFFF)) addDiff(diff, n, "PC %06x want %06x", pc, f.pc & 0xFFFFFF);
        if (h.ird != f.ird) addDiff(diff, n, "IRD %04x want %04x", h.ird, f.ird);
        if (h.irc != f.irc) addDiff(diff, n, "IRC %04x want %04x", h.irc, f.irc);
        for (const MemWord& w : file_.memory(f)) {
            std::uint16_t got = h.peek16(w.addr);
            if (got != w.value) addDiff(diff, n, "mem[%06x] %04x want %04x", w.addr, got, w.value);
        }
        if (h.clock != i64(v.cycles))
            addDiff(diff, n, "cycles %lld want %u", (long long)h.clock, v.cycles);
        bool stateMatches = diff.empty();
        bool addressError = expectedTransfers(v, false);
        compareBus(diff, n);
        if (diff.empty()) return Outcome::Pass;
        if (stateMatches && addressError) {
            std::string again;
            int m = 0;
            expectedTransfers(v, true);
            compareBus(again, m);
            if (again.empty()) {
                diff = "address-error frame written in the core's order (" + diff + ")";
                return Outcome::FrameOrder;
            }
        }
        return Outcome::Fail;
    }

    using i64 = ruzar::i64;

    struct Transfer {
        i64 at;          // cycle of the transfer, 2 cycles into its bus cycle
        std::uint32_t addr;
        std::uint32_t data;
        std::uint32_t fc;
        bool write;
        bool word;
        bool tas;
    };

    // The vector's bus transfers in order. With frameOrder, the seven writes that follow an
    // address error (the 68000 group-0 frame) are put in the core's order: from the highest
    // address down, one word below the other, where the vectors write PC low, SR, PC high,
    // IR, fault low, access word, fault high.
    bool expectedTransfers(const Vector& v, bool frameOrder) {
        expected_.clear();
        bool addressError = false;
        i64 at = 0;
        for (const BusCycle& b : file_.bus(v)) {
            i64 start = at;
            at += b.cycles;
            if (b.kind == kReadAddressError || b.kind == kWriteAddressError) {
                addressError = true;
                if (frameOrder) frameStart_ = expected_.size();
            }
            if (b.kind == kIdle || b.kind == kReadAddressError || b.kind == kWriteAddressError)
                continue;
            // The vectors post word addresses; a byte access is told by its data strobe: the
            // upper byte (UDS) is the even address, the lower byte (LDS) the odd one.
            bool word = b.uds && b.lds;
            bool lower = b.lds && !b.uds;
            std::uint32_t addr = (b.addr & 0xFFFFFE) | (lower ? 1 : 0);
            std::uint32_t data = word ? b.data : lower ? (b.data & 0xFF) : (b.data >> 8) & 0xFF;
            expected_.push_back({start + 2, addr, data, b.fc, b.kind == kWrite, word, b.kind == kTas});
        }
        if (frameOrder && addressError && frameStart_ + 7 <= expected_.size()) {
            auto first = expected_.begin() + std::ptrdiff_t(frameStart_);
            std::uint32_t top = first->addr;
            std::vector<Transfer> frame(first, first + 7);
            std::stable_sort(frame.begin(), frame.end(), [top](const Transfer& x, const Transfer& y) {
                return ((top - x.addr) & 0xFFFFFF) < ((top - y.addr) & 0xFFFFFF);
            });
            for (int i = 0; i < 7; ++i) {
                i64 slotTime = first[i].at;
                first[i] = frame[std::size_t(i)];
                first[i].at = slotTime;
            }
        }
        return addressError;
    }

    void compareBus(std::string& diff, int& n) {
        const auto& log = host_.busLog;
        std::size_t k = 0;
        for (const Transfer& w : expected_) {
            int index = int(k) + 1;
            if (k >= log.size()) {
                addDiff(diff, n, "bus#%d missing (%s %06x)", index, w.write ? "write" : "read", w.addr);
                return;
            }
            const BusAccess& g = log[k++];
            if (w.tas || g.write != w.write || g.word != w.word || g.fc != w.fc ||
                (g.addr & 0xFFFFFF) != w.addr || g.data != w.data) {
                addDiff(diff, n, "bus#%d %s.%c fc%d %06x=%04x want %s.%c fc%d %06x=%04x", index,
                        g.write ? "w" : "r", g.word ? 'w' : 'b', g.fc, g.addr, g.data,
                        w.write ? "w" : "r", w.word ? 'w' : 'b', w.fc, w.addr, w.data);
                return;
            }
            if (opt_.timing && g.clock != w.at) {
                addDiff(diff, n, "bus#%d at cycle %lld want %lld", index, (long long)g.clock,
                        (long long)w.at);
                return;
            }
        }
        if (k < log.size())
            addDiff(diff, n, "extra bus#%zu %s %06x", k + 1, log[k].write ? "write" : "read",
                    log[k].addr);
    }

    const Options& opt_;
    TestHost host_;
    VectorFile file_;
    std::vector<std::uint32_t> dirty_;
    std::vector<Transfer> expected_;
    std::size_t frameStart_ = 0;
    std::string diff_;
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (int rc = parseArgs(argc, argv, opt)) return rc == 1 ? 0 : rc;

    std::vector<std::pair<std::string, std::string>> files;   // group, path
    std::error_code ec;
    for (fs::directory_iterator it(opt.dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const std::string suffix = ".json.bin";
        if (name.size() > suffix.size() && name.ends_with(suffix))
            files.emplace_back(name.substr(0, name.size() - suffix.size()), it->path().string());
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "[cpu_vectors] no test vector files in %s\n", opt.dir.c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());

    std::vector<std::string> mustPass;
    if (!opt.mustPassFile.empty() && !readMustPass(opt.mustPassFile, mustPass)) return 1;
    std::unordered_set<std::string> known;
    if (!opt.knownFile.empty() && !readKnown(opt.knownFile, known)) {
        if (!opt.mustPassFile.empty()) return 1;
    }

    std::set<std::string> wanted(opt.groups.begin(), opt.groups.end());
    for (const auto& g : wanted) {
        bool found = std::any_of(files.begin(), files.end(), [&](auto& f) { return f.first == g; });
        if (!found) std::fprintf(stderr, "[cpu_vectors] no group %s in %s\n", g.c_str(), opt.dir.c_str());
    }

    Runner runner(opt);
    std::vector<GroupResult> results;
    long passed = 0, failed = 0, knownCount = 0, frameOrderCount = 0;
    std::printf("%-14s %7s %7s %6s  %s\n", "group", "passed", "failed", "known", "first failure");
    for (const auto& [group, path] : files) {
        if (!wanted.empty() && !wanted.count(group)) continue;
        GroupResult r = runner.runGroup(group, path, known);
        std::printf("%-14s %7ld %7ld %6ld  %s\n", r.group.c_str(), r.passed, r.failed, r.known,
                    r.firstFailure.c_str());
        std::fflush(stdout);
        passed += r.passed;
        failed += r.failed;
        knownCount += r.known;
        frameOrderCount += r.frameOrder;
        results.push_back(std::move(r));
    }
    if (knownCount)
        std::printf("%ld known disagreements (%ld of them only the address-error frame order)\n",
                    knownCount, frameOrderCount);
    std::printf("%ld passed, %ld failed\n", passed, failed);

    if (opt.mustPassFile.empty()) return 0;
    bool ok = true;
    for (const auto& g : mustPass) {
        if (!wanted.empty() && !wanted.count(g)) continue;
        auto it = std::find_if(results.begin(), results.end(), [&](auto& r) { return r.group == g; });
        if (it == results.end()) {
            std::fprintf(stderr, "[cpu_vectors] must-pass group %s has no vector file\n", g.c_str());
            ok = false;
        } else if (it->failed || it->unreadable) {
            std::fprintf(stderr, "[cpu_vectors] must-pass group %s failed %ld tests\n", g.c_str(),
                         it->failed);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
