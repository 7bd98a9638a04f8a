// The media step that start-up and the restart onto the live settings share.
#include <cstdio>

#include "app/App.h"
#include "app/SettingsApply.h"
#include "app/StKeys.h"
#include "storage/FloppyMount.h"

namespace {

void mountTos(App& a, const std::string& romPath, const StartMedia* atStart) {
    Machine& m = *a.machine;
    if (!m.loadTos(romPath)) {
        if (atStart) {
            std::fprintf(stderr, "[main] Starting without a TOS (the CPU will run on nothing).\n");
            a.tosMissing = tosMissingText(atStart->romArg, a.programDir);
            std::string lines = a.tosMissing;
            for (size_t nl = 0; (nl = lines.find('\n', nl)) != std::string::npos; nl += 8) lines.replace(nl, 1, "\n[main] ");
            std::fprintf(stderr, "[main] %s\n", lines.c_str());
        } else {
            std::fprintf(stderr, "[main] WARNING ROM not found: %s — the previous ROM stays active\n", romPath.c_str());
            // The settings name the TOS that runs, not one that could not be loaded.
            if (!a.romInUse.empty() && a.config.rom != a.romInUse) a.config.rom = a.romInUse, saveLiveConfig(a);
        }
    } else if (atStart) {
        std::fputs(tosImageWarning(m.romImage(), m.tosBase(), romPath).c_str(), stderr);
    } else {
        a.romInUse = a.config.rom;
    }
    varko::stkeys::setCountryFromTos(m.romImage());
}

// Drive B's image is forgotten when it cannot be read; drive A keeps its setting.
void mountFloppies(App& a, const StartMedia& atStart) {
    Machine& m = *a.machine;
    reportLostFloppyWrites(a);
    mountDriveA(m.fdc, atStart.driveA);
    if (!a.config.diskB.empty() && !m.mountFloppy(1, resolveData(a.config.diskB, a.programDir))) {
        std::fprintf(stderr, "[main] Drive B: image not found (%s).\n", a.config.diskB.c_str());
        a.config.diskB.clear();
    }
}

}  // namespace

void mountMedia(App& a, const std::string& romPath, const StartMedia* atStart) {
    Machine& m = *a.machine;
    auto& c = a.config;
    mountTos(a, romPath, atStart);
    if (atStart) mountFloppies(a, *atStart);
    // A mapped folder's stub is the cartridge while no image is named; after the cartridge, the
    // folder's stub takes the port from an image.
    const std::string cartPath = c.cart.empty() ? std::string() : resolveData(c.cart, a.programDir);
    if (!cartPath.empty()) {
        if (!m.loadCartridge(cartPath) && atStart)
            std::fprintf(stderr, "[main] No cartridge mounted (%s).\n", cartPath.c_str());
    } else if (!m.gemdosHd.mounted()) {
        m.ejectCartridge();
    }
    // A folder refused is unmounted, so that no drive stays mapped without its stub on the port;
    // start-up forgets it.
    if (!c.gemdos.empty()) {
        if (atStart && !cartPath.empty()) std::fprintf(stderr, "[main] cartridge ignored: incompatible with GEMDOS HD\n");
        GemdosHd::Refusal why = GemdosHd::Refusal::None;
        if (!m.gemdosHd.setDirectory(a.resolvePath(c.gemdos), &why)) {
            m.gemdosHd.unmount();
            // The console line is gone by the time the window shows: the status line says it too,
            // at start-up and at a machine restart alike.
            showFailure(a, gemdosRefusal(why, false) + ": " + c.gemdos);
            if (atStart) c.gemdos.clear();
        }
    } else {
        m.gemdosHd.unmount();
    }
    // ACSI target 0 stays open when it already holds the image named; start-up forgets an image
    // that cannot be opened.
    if (c.acsi.empty()) {
        m.unmountAcsi();
    } else if (!m.keepAcsi(0, a.resolvePath(c.acsi))) {
        if (atStart) c.acsi.clear();
    } else if (atStart) {
        std::fprintf(stderr, "[main] ACSI : %d partition(s)\n", m.acsiPartitions());
    }
    // The UltraSatan serves target 0's image and its own second slot.
    applyStep(a, Step::Media, atStart != nullptr);
}
