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
// Where the vectors' 68000 and the core's part ways, the difference is a class of known
// disagreement (Disagreements.cpp): a rule that rewrites the vector's expectation by exactly
// that difference. A test that matches only once its classes have rewritten it is known, by
// class; any other difference fails. The --known file names the few tests no rule can state,
// each with its reason.

#include "tests/cpu/TestHost.h"
#include "tests/cpu/vectors/Disagreements.h"
#include "tests/cpu/vectors/VectorFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/TestPaths.h"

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
    long known = 0;                   // matched once their classes rewrote the vector
    std::map<std::size_t, long> byClass;   // rule index -> tests it took part in excusing
    long listed = 0;                  // of the known, named in the --known file
    std::string firstFailure;
    bool unreadable = false;
};

// Per class over the whole run.
struct ClassTally {
    long excused = 0;   // known tests it took part in
    long matched = 0;   // tests it applied to that passed as the vector has them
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
// Only for the few tests no class can state: a listed test is known whatever it differs in.
bool readKnown(const std::string& path, std::unordered_map<std::string, std::string>& known) {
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
        known.emplace(name, trim(t.substr(name.size() + 3)));
    }
    return true;
}

class Runner {
public:
    explicit Runner(const Options& o) : opt_(o), tally_(disagreementRules().size()) {
        host_.logSyncs = false;
        dirty_.reserve(256);
    }

    const std::vector<ClassTally>& tally() const { return tally_; }

    GroupResult runGroup(const std::string& group, const std::string& path,
                         const std::unordered_map<std::string, std::string>& known) {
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
            Outcome o = runTest(group, v);
            if (o == Outcome::Pass) {
                ++r.passed;
                for (std::size_t i : applied_) ++tally_[i].matched;
                continue;
            }
            std::string line = std::string(v.name) + ": " + diff_;
            if (o == Outcome::Known) {
                ++r.known;
                for (std::size_t i : applied_) {
                    ++r.byClass[i];
                    ++tally_[i].excused;
                }
                if (opt_.verbose) std::printf("  (known) %s\n", line.c_str());
                continue;
            }
            auto listed = known.find(std::string(v.name));
            if (listed != known.end()) {
                ++r.known;
                ++r.listed;
                if (opt_.verbose)
                    std::printf("  (listed: %s) %s\n", listed->second.c_str(), line.c_str());
                continue;
            }
            ++r.failed;
            if (r.firstFailure.empty()) r.firstFailure = line;
            if (opt_.verbose) {
                std::printf("  %s\n", line.c_str());
                printBus();
            }
        }
        return r;
    }

private:
    enum class Outcome { Pass, Known, Fail };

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

    // Runs one test. A test that differs from its vector is tried again against the vector as
    // the classes that apply to it rewrite it; applied_ names those classes, diff_ says what
    // differed from the vector (and, for a failure with classes, what still differs after them).
    Outcome runTest(const std::string& group, const Vector& v) {
        cleanRam();
        loadState(v.initial);
        applied_.clear();
        diff_.clear();
        std::string thrown;
        try {
            host_.execute();
        } catch (const std::exception& e) {
            thrown = e.what();
        }

        buildExpectation(v, vector_);
        std::uint16_t op = std::uint16_t(v.initial.ird);
        Facts facts{group, op, eaMode(op & 0x3F), op & 7, v.initial, file_.memory(v.initial), vector_};
        const auto rules = disagreementRules();
        for (std::size_t i = 0; i < rules.size(); ++i)
            if ((opt_.timing || !rules[i].timingOnly) && rules[i].applies(facts)) applied_.push_back(i);

        int n = 0;
        if (!thrown.empty()) addDiff(diff_, n, "exception %s left execute()", thrown.c_str());
        compare(vector_, diff_, n);

        // The classes that apply rewrite the vector in turn; a class that changes nothing for
        // this test takes no part in it.
        rewritten_ = vector_;
        std::size_t kept = 0;
        for (std::size_t i : applied_) {
            previous_ = rewritten_;
            rules[i].excuse(facts, rewritten_);
            if (!same(previous_, rewritten_)) applied_[kept++] = i;
        }
        applied_.resize(kept);
        if (diff_.empty()) return Outcome::Pass;
        if (applied_.empty() || !thrown.empty()) return Outcome::Fail;

        settleMemory(facts, rewritten_);
        std::string after;
        int m = 0;
        compare(rewritten_, after, m);
        std::string names;
        for (std::size_t i : applied_) names += std::string(names.empty() ? "" : ", ") + rules[i].name;
        if (after.empty()) {
            diff_ = names + " (" + diff_ + ")";
            return Outcome::Known;
        }
        diff_ += "; after " + names + ": " + after;
        return Outcome::Fail;
    }

    static bool same(const Expectation& x, const Expectation& y) {
        return std::memcmp(&x.regs, &y.regs, sizeof x.regs) == 0 && x.cycles == y.cycles &&
               x.bus == y.bus;
    }

    using i64 = ruzar::i64;

    // The vector's final state and bus transfers in order.
    void buildExpectation(const Vector& v, Expectation& e) {
        e.regs = v.final;
        auto mem = file_.memory(v.final);
        e.memory.assign(mem.begin(), mem.end());
        e.cycles = v.cycles;
        e.bus.clear();
        e.addressError = false;
        i64 at = 0;
        for (const BusCycle& b : file_.bus(v)) {
            i64 start = at;
            at += b.cycles;
            if ((b.kind == kReadAddressError || b.kind == kWriteAddressError) && !e.addressError) {
                e.addressError = true;
                e.faultWrite = b.kind == kWriteAddressError;
                e.faultFc = b.fc;
                e.faultAddr = b.addr & 0xFFFFFF;
                e.fault = e.bus.size();
                e.faultAt = start;
            }
            if (b.kind == kIdle || b.kind == kReadAddressError || b.kind == kWriteAddressError)
                continue;
            // The vectors post word addresses; a byte access is told by its data strobe: the
            // upper byte (UDS) is the even address, the lower byte (LDS) the odd one.
            bool word = b.uds && b.lds;
            bool lower = b.lds && !b.uds;
            std::uint32_t addr = (b.addr & 0xFFFFFE) | (lower ? 1 : 0);
            std::uint32_t data = word ? b.data : lower ? (b.data & 0xFF) : (b.data >> 8) & 0xFF;
            e.bus.push_back({start + 2, addr, data, b.fc, b.kind == kWrite, word, b.kind == kTas});
        }
    }

    void compare(const Expectation& e, std::string& diff, int& n) {
        TestHost& h = host_;
        const CpuState& f = e.regs;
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
        for (const MemWord& w : e.memory) {
            std::uint16_t got = h.peek16(w.addr);
            if (got != w.value) addDiff(diff, n, "mem[%06x] %04x want %04x", w.addr, got, w.value);
        }
        if (h.clock != i64(e.cycles))
            addDiff(diff, n, "cycles %lld want %u", (long long)h.clock, e.cycles);
        compareBus(e.bus, diff, n);
    }

    void compareBus(const std::vector<Transfer>& want, std::string& diff, int& n) {
        const auto& log = host_.busLog;
        std::size_t k = 0;
        for (const Transfer& w : want) {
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

    // For --verbose: the core's transfers beside the vector's (rewritten, where classes apply).
    void printBus() {
        const Expectation& e = applied_.empty() ? vector_ : rewritten_;
        const auto& log = host_.busLog;
        if (e.addressError)
            std::printf("    vector: %s address error at %06x, cycle %lld, before transfer %zu\n",
                        e.faultWrite ? "write" : "read", e.faultAddr, (long long)e.faultAt,
                        e.fault + 1);
        for (std::size_t k = 0; k < std::max(log.size(), e.bus.size()); ++k) {
            char core[64] = "-", want[64] = "-";
            if (k < log.size())
                std::snprintf(core, sizeof core, "%4lld %s.%c fc%d %06x=%04x", (long long)log[k].clock,
                              log[k].write ? "w" : "r", log[k].word ? 'w' : 'b', log[k].fc,
                              log[k].addr & 0xFFFFFF, log[k].data);
            if (k < e.bus.size())
                std::snprintf(want, sizeof want, "%4lld %s.%c fc%d %06x=%04x", (long long)e.bus[k].at,
                              e.bus[k].write ? "w" : "r", e.bus[k].word ? 'w' : 'b', e.bus[k].fc,
                              e.bus[k].addr, e.bus[k].data);
            std::printf("    %2zu  %-34s %s\n", k + 1, core, want);
        }
    }

    const Options& opt_;
    TestHost host_;
    VectorFile file_;
    std::vector<std::uint32_t> dirty_;
    Expectation vector_, rewritten_, previous_;
    std::vector<std::size_t> applied_;
    std::vector<ClassTally> tally_;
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
    std::unordered_map<std::string, std::string> known;
    if (!opt.knownFile.empty() && !readKnown(opt.knownFile, known)) {
        if (!opt.mustPassFile.empty()) return 1;
    }

    std::set<std::string> wanted(opt.groups.begin(), opt.groups.end());
    for (const auto& g : wanted) {
        bool found = std::any_of(files.begin(), files.end(), [&](auto& f) { return f.first == g; });
        if (!found) std::fprintf(stderr, "[cpu_vectors] no group %s in %s\n", g.c_str(), opt.dir.c_str());
    }

    const auto rules = disagreementRules();
    Runner runner(opt);
    std::vector<GroupResult> results;
    long passed = 0, failed = 0, knownCount = 0, listed = 0;
    std::printf("%-14s %7s %7s %7s  %s\n", "group", "passed", "known", "failed", "known by class");
    for (const auto& [group, path] : files) {
        if (!wanted.empty() && !wanted.count(group)) continue;
        GroupResult r = runner.runGroup(group, path, known);
        std::string classes;
        for (auto [i, count] : r.byClass)
            classes += (classes.empty() ? "" : ", ") + std::string(rules[i].name) + " " +
                       std::to_string(count);
        if (r.listed)
            classes += (classes.empty() ? "" : ", ") + std::string("listed ") + std::to_string(r.listed);
        std::printf("%-14s %7ld %7ld %7ld  %s\n", r.group.c_str(), r.passed, r.known, r.failed,
                    classes.c_str());
        if (!r.firstFailure.empty()) std::printf("  first failure: %s\n", r.firstFailure.c_str());
        std::fflush(stdout);
        passed += r.passed;
        failed += r.failed;
        knownCount += r.known;
        listed += r.listed;
        results.push_back(std::move(r));
    }

    // Every class with what it excused; a class that excused nothing in this run is stale
    // (or belongs to groups this run left out).
    long stale = 0;
    std::string staleNames;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].timingOnly && !opt.timing) continue;
        const ClassTally& t = runner.tally()[i];
        if (t.excused) {
            std::string more;
            if (t.matched) more = " (" + std::to_string(t.matched) + " more passed as the vector has them)";
            std::printf("known %-28s %7ld%s\n", rules[i].name, t.excused, more.c_str());
        } else {
            ++stale;
            staleNames += std::string(staleNames.empty() ? "" : ", ") + rules[i].name;
        }
    }
    std::printf("%ld known disagreements (%ld by the known-test list), %ld stale classes%s%s\n",
                knownCount, listed, stale, stale ? ": " : "", staleNames.c_str());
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
