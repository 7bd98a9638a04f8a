// The snapshot loader on one machine per model, each reused between runs. The input's first byte
// picks the model, the rest is the snapshot payload. A refused file must leave the machine exactly
// as it was; an accepted one must run, and what the machine then saves must load again.
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::SnapshotSession sessions[4] = {fuzz::SnapshotSession(MachineType::St),
                                                fuzz::SnapshotSession(MachineType::MegaSt),
                                                fuzz::SnapshotSession(MachineType::Ste),
                                                fuzz::SnapshotSession(MachineType::MegaSte)};
    if (size == 0) return 0;
    fuzz::SnapshotSession& session = sessions[data[0] & 3];
    Machine& m = *session.machine;
    static std::vector<u8> snapshot, after;
    session.compose(data + 1, size - 1, snapshot);
    if (!m.loadState(snapshot.data(), snapshot.size())) {
        m.saveState(after);
        if (after != session.reference) {
            std::fprintf(stderr, "fuzz: a refused snapshot changed the machine\n");
            std::abort();
        }
        return 0;
    }
    m.runFrame();
    m.saveState(after);
    if (!m.loadState(after.data(), after.size())) {
        std::fprintf(stderr, "fuzz: the machine saved a snapshot its own loader refuses\n");
        std::abort();
    }
    if (!m.loadState(session.reference.data(), session.reference.size())) std::abort();
    return 0;
}
