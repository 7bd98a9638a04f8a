#include "app/DockLayout.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/HostFile.h"
#include "ui/DebugWindows.h"

const DockArea kDefaultDockAreas[4] = {
    {"main area, top", {"Atari ST Screen"}},
    {"main area, bottom", {"\xEF\x86\x88 Debugger"}},
    {"right column, top", {"\xEF\x80\x93 Configuration", "\xEF\x83\x87 Floppies"}},
    {"right column, bottom", {"CPU 68000", "Memory (hex)", "Joystick", "CRT Effects"}},
};

namespace {

// The dock space's id, the same in every run and in the layout file.
ImGuiID dockSpaceId() { return ImHashStr("Varko_DockSpace"); }

// The docked windows' places as docking was switched off: the library lets go of its dock tree
// as the next pass begins, and the windows float on at these places, listed back to front.
struct Undocked {
    ImGuiID window;
    ImVec2 pos, size;
};
std::vector<Undocked> s_undocked;
// The same windows once more, back to front, the pass after: those that were tabs behind come up
// as they appear and take the front.
std::vector<ImGuiID> s_restack;

// The tabs each dock area had in front, by their tab ids, as the layout file or docked mode's
// switching off left them. The library brings its own choice forward while the windows dock again
// (the tab last added, or the window that took the keyboard as it appeared): each is put back in
// front until its area has shown it a whole pass.
std::vector<ImGuiID> s_frontTabs;

// The window whose tab has the id; none before its first pass.
ImGuiWindow* windowOfTab(ImGuiID tab) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->TabId == tab) return w;
    return nullptr;
}

// Puts each remembered tab in front of its dock area before the areas are laid out in this pass;
// one that its area showed in front all through the last pass is kept there from now on by the
// library itself and is forgotten.
void keepFrontTabs() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::erase_if(s_frontTabs, [&g](ImGuiID id) {
        ImGuiWindow* w = windowOfTab(id);
        ImGuiDockNode* node = w ? w->DockNode : nullptr;
        ImGuiTabItem* tab = node && node->TabBar ? ImGui::TabBarFindTabByID(node->TabBar, id) : nullptr;
        if (!tab) return false;
        const bool settled = tab->LastFrameVisible == g.FrameCount - 1 && node->TabBar->SelectedTabId == id &&
                             node->VisibleWindow == w;
        if (settled) return true;
        node->TabBar->SelectedTabId = node->TabBar->NextSelectedTabId = id;
        node->SelectedTabId = id;
        // The keyboard's window brings its own tab forward every pass: a window that took it as it
        // appeared behind the remembered tab hands it over.
        if (g.NavWindow && g.NavWindow->RootWindow != w && g.NavWindow->RootWindow->DockNode == node)
            ImGui::FocusWindow(w);
        return false;
    });
}

// The windows that share a dock area as tabs float in a cascade inside the area, one title bar
// apart, the one whose tab was in front last and in front: each shows its title.
void cascadeArea(const ImGuiDockNode& node, std::vector<Undocked>& out) {
    std::vector<const ImGuiWindow*> tabs;
    for (const ImGuiWindow* w : node.Windows)
        if (w->DockIsActive && w->Active && w != node.VisibleWindow) tabs.push_back(w);
    if (node.VisibleWindow && node.VisibleWindow->DockIsActive) tabs.push_back(node.VisibleWindow);
    if (tabs.empty()) return;
    const float step = ImGui::GetFrameHeight();
    const ImVec2 pos = tabs.back()->Pos, size = tabs.back()->SizeFull;
    const float room = std::max(0.0f, std::min(size.x, size.y) * 0.5f);
    const float shift = std::min(step, room / float(tabs.size()));
    const float inset = shift * float(tabs.size() - 1);
    for (std::size_t k = 0; k < tabs.size(); ++k)
        out.push_back({tabs[k]->ID, ImVec2(pos.x + shift * float(k), pos.y + shift * float(k)),
                       ImVec2(size.x - inset, size.y - inset)});
}

// The handler's user data is the App that registered it.
App& appOf(ImGuiSettingsHandler* h) { return *static_cast<App*>(h->UserData); }

void* winSettingsReadOpen(ImGuiContext*, ImGuiSettingsHandler* h, const char*) { return h->UserData; }

void winSettingsReadLine(ImGuiContext*, ImGuiSettingsHandler* h, void*, const char* line) {
    windowSettingsLine(appOf(h), line);
}

// The room of the screen a window can take: the primary monitor's work area, else its mode; 0 by
// 0 when GLFW knows no monitor.
void screenRoom(int& width, int& height) {
    width = height = 0;
    GLFWmonitor* mon = glfwGetPrimaryMonitor();
    if (!mon) return;
    int x = 0, y = 0;
    glfwGetMonitorWorkarea(mon, &x, &y, &width, &height);
    if (width > 0 && height > 0) return;
    const GLFWvidmode* mode = glfwGetVideoMode(mon);
    width = mode ? mode->width : 0, height = mode ? mode->height : 0;
}

void winSettingsApplyAll(ImGuiContext*, ImGuiSettingsHandler* h) {
    App& a = appOf(h);
    if (!a.iniWindowSizeValid) return;
    a.desktopWidth = a.iniWindowWidth, a.desktopHeight = a.iniWindowHeight;
    // A window larger than the screen is more than the GL driver can be asked for.
    int screenW = 0, screenH = 0;
    if (a.window) screenRoom(screenW, screenH);
    if (screenW > 0 && screenH > 0 && (a.desktopWidth > screenW || a.desktopHeight > screenH)) {
        const int w = std::min(a.desktopWidth, screenW), hgt = std::min(a.desktopHeight, screenH);
        std::fprintf(stderr,
                     "[main] window size %d\xC3\x97%d of the layout file is larger than the screen (%d\xC3\x97%d) "
                     "— %d\xC3\x97%d used\n",
                     a.desktopWidth, a.desktopHeight, screenW, screenH, w, hgt);
        a.desktopWidth = w, a.desktopHeight = hgt;
    }
    if (!a.kiosk && a.window) glfwSetWindowSize(a.window, a.desktopWidth, a.desktopHeight);
}

void winSettingsWriteAll(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* buf) {
    App& a = appOf(h);
    if (!a.window) return;
    buf->append(windowSettingsText(a).c_str());
}

// What the layout file's dock tree says: why it cannot be read ("" when it can), and whether it
// holds the program's dock space.
struct DockTree {
    std::string damage;
    bool hasDockSpace = false;
};

// The dock nodes of the text's "[Docking][Data]" sections, read line by line and field by field
// as the library reads them, checked for a tree the library can build and run: every node once,
// each child after its parent, a split node with its two children and a leaf with none, sizes it
// can hold, and at most one central node in a tree, a leaf.
DockTree readDockTree(const std::string& text) {
    DockTree t;
    struct Node {
        ImGuiID parent = 0;
        bool split = false, central = false;
        int children = 0, depth = 0;
    };
    std::map<ImGuiID, Node> nodes;
    // The library keeps a node's depth in a byte.
    constexpr int kMaxDepth = 255;
    const auto fits = [](int v, int low) { return v >= low && v <= 32767; };
    bool docking = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // A line ends at either line break, and empty lines are skipped, as the library does.
        if (text[at] == '\n' || text[at] == '\r') {
            ++at;
            continue;
        }
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end;
        if (line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            // "[Type][Name]"; a header of another shape leaves the section as it was.
            const std::size_t typeEnd = line.find(']', 1);
            if (typeEnd >= line.size() - 1) continue;
            const std::size_t nameStart = line.find('[', typeEnd + 1);
            if (nameStart >= line.size() - 1) continue;
            docking = line.compare(1, typeEnd - 1, "Docking") == 0 &&
                      line.compare(nameStart + 1, line.size() - nameStart - 2, "Data") == 0;
            continue;
        }
        if (!docking) continue;
        const char* p = line.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        bool space = false;
        if (std::strncmp(p, "DockSpace", 9) == 0) space = true, p += 9;
        else if (std::strncmp(p, "DockNode", 8) == 0) p += 8;
        else continue;
        while (*p == ' ' || *p == '\t') ++p;
        unsigned id = 0, parent = 0, window = 0;
        int r = 0, x = 0, y = 0;
        if (std::sscanf(p, "ID=0x%08X%n", &id, &r) != 1 || id == 0) return {"a dock node without an id", false};
        p += r;
        if (std::sscanf(p, " Parent=0x%08X%n", &parent, &r) == 1) {
            p += r;
            if (parent == 0) return {"a dock node with parent 0", false};
        }
        if (std::sscanf(p, " Window=0x%08X%n", &window, &r) == 1) {
            p += r;
            if (window == 0) return {"a dock space in window 0", false};
        }
        if (parent == 0) {
            if (std::sscanf(p, " Pos=%i,%i%n", &x, &y, &r) != 2 || !fits(x, -32768) || !fits(y, -32768))
                return {"a dock space without its place", false};
            p += r;
            if (std::sscanf(p, " Size=%i,%i%n", &x, &y, &r) != 2 || !fits(x, 0) || !fits(y, 0))
                return {"a dock space without its size", false};
            p += r;
        } else if (std::sscanf(p, " SizeRef=%i,%i%n", &x, &y, &r) == 2) {
            p += r;
            if (!fits(x, 0) || !fits(y, 0)) return {"a dock node of a size out of range", false};
        }
        if (nodes.count(id)) return {"a dock node listed twice", false};
        Node n;
        n.parent = parent;
        if (parent != 0) {
            const auto up = nodes.find(parent);
            if (up == nodes.end()) return {"a dock node before its parent", false};
            if (++up->second.children > 2) return {"a dock node with more than two parts", false};
            n.depth = up->second.depth + 1;
            if (n.depth > kMaxDepth) return {"a dock tree too deep", false};
        }
        char axis = 0;
        if (std::sscanf(p, " Split=%c%n", &axis, &r) == 1) {
            p += r;
            n.split = axis == 'X' || axis == 'Y';
        }
        int flag = 0;
        if (std::sscanf(p, " NoResize=%d%n", &flag, &r) == 1) p += r;
        if (std::sscanf(p, " CentralNode=%d%n", &flag, &r) == 1) n.central = flag != 0;
        nodes[id] = n;
        if (space && parent == 0 && id == dockSpaceId()) t.hasDockSpace = true;
    }
    std::map<ImGuiID, int> centralNodes;   // by the id of their tree's root
    for (const auto& [id, n] : nodes) {
        if (n.children != (n.split ? 2 : 0)) return {"a dock node split without its two parts", false};
        if (!n.central) continue;
        if (n.split) return {"a central dock node that is split", false};
        ImGuiID root = id;
        while (nodes.at(root).parent != 0) root = nodes.at(root).parent;
        if (++centralNodes[root] > 1) return {"two central dock nodes in one tree", false};
    }
    return t;
}

// The program's own section comes last and ends with its seeded line; an editor may strip that
// line's break. Such a file, whole up to that line, gets the break back.
void mendLastLineBreak(std::string& text) {
    if (text.empty() || text.back() == '\n') return;
    const std::size_t lastBreak = text.find_last_of("\r\n");
    const std::size_t start = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    int seeded = 0, r = 0;
    if (std::sscanf(text.c_str() + start, "DockSeeded=%d%n", &seeded, &r) != 1 || start + std::size_t(r) != text.size())
        return;
    const std::size_t header = text.rfind("\n[", start);
    const std::size_t from = header == std::string::npos ? 0 : header + 1;
    if (text.compare(from, 8, "[Varko][") == 0) text += '\n';
}

// What is wrong with the file as text; "" when nothing is. The library ends every line it writes,
// and the program's own section comes last.
std::string textDamage(std::string& text) {
    mendLastLineBreak(text);
    if (text.empty()) return "empty";
    if (text.back() != '\n') return "cut short";
    if (text.find('\0') != std::string::npos) return "not text";
    return {};
}

}  // namespace

void setDockingEnabled(bool on) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    s_undocked.clear();
    s_restack.clear();
    if (!on && (io.ConfigFlags & ImGuiConfigFlags_DockingEnable)) {
        std::vector<const ImGuiDockNode*> areas;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->DockIsActive && w->DockNode && std::find(areas.begin(), areas.end(), w->DockNode) == areas.end())
                areas.push_back(w->DockNode);
        for (const ImGuiDockNode* node : areas) cascadeArea(*node, s_undocked);
    }
    if (!on && (io.ConfigFlags & ImGuiConfigFlags_DockingEnable)) {
        // The tabs in front come back in front when the windows dock again.
        s_frontTabs.clear();
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->DockIsActive && w->DockNode && w->DockNode->VisibleWindow == w && w->DockNode->Windows.Size > 1)
                s_frontTabs.push_back(w->TabId);
    }
    if (on) io.ConfigFlags |= ImGuiConfigFlags_DockingEnable;
    else io.ConfigFlags &= ~ImGuiConfigFlags_DockingEnable;
}

bool dockingEnabled() {
    return ImGui::GetCurrentContext() && (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_DockingEnable);
}

std::string windowSettingsText(App& a) {
    int w = a.desktopWidth, h = a.desktopHeight;
    // The desktop size is stored, not the full-screen size of kiosk mode.
    if (!a.kiosk && a.window) glfwGetWindowSize(a.window, &w, &h);
    char text[128];
    std::snprintf(text, sizeof text, "[%s][Window]\nSize=%d,%d\nDockSeeded=%d\n\n", "Varko", w, h, a.dockSeeded ? 1 : 0);
    return text;
}

void windowSettingsLine(App& a, const char* line) {
    int w = 0, h = 0, seeded = 0;
    if (std::sscanf(line, "Size=%d,%d", &w, &h) == 2 && w > 0 && h > 0) {
        a.iniWindowWidth = w, a.iniWindowHeight = h;
        a.iniWindowSizeValid = true;
    } else if (std::sscanf(line, "DockSeeded=%d", &seeded) == 1) {
        a.dockSeeded = seeded != 0;
    }
}

std::string layoutFileDamage(const std::string& text) {
    std::string mended = text;
    const std::string why = textDamage(mended);
    return why.empty() ? readDockTree(mended).damage : why;
}

void loadLayoutFile(App& a) {
    if (a.layoutFile.empty()) return;
    varko::hostfile::Open opened;
    std::FILE* f = varko::hostfile::openRegular(a.layoutFile, opened);
    if (!f) return;
    // A layout is a few kilobytes; more than a few megabytes is not one.
    constexpr std::size_t kMaxLayout = std::size_t(4) << 20;
    std::string text(kMaxLayout + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    if (text.size() > kMaxLayout) {
        std::fprintf(stderr, "[main] layout file %s too large — not read\n", a.layoutFile.c_str());
        return;
    }
    const std::string cut = textDamage(text);
    const DockTree tree = cut.empty() ? readDockTree(text) : DockTree{};
    if (!cut.empty() || !tree.damage.empty()) {
        std::fprintf(stderr, "[main] layout file %s %s%s — not read, the default layout is used\n", a.layoutFile.c_str(),
                     cut.empty() ? "damaged: " : "", cut.empty() ? tree.damage.c_str() : cut.c_str());
        return;
    }
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    // The library keeps each dock area's front tab in the file but lets the windows that dock
    // again as the program starts take the front from it.
    s_frontTabs.clear();
    for (const ImGuiStoragePair& pair : ImGui::GetCurrentContext()->DockContext.Nodes.Data)
        if (const auto* node = static_cast<const ImGuiDockNode*>(pair.val_p); node && node->SelectedTabId)
            s_frontTabs.push_back(node->SelectedTabId);
    // A file with no dock space (one an older build wrote, though it says it was seeded) gets the
    // default layout once.
    if (!tree.hasDockSpace) a.dockSeeded = false;
}

bool saveLayoutFile(App& a) {
    if (!ImGui::GetCurrentContext()) return false;
    ImGui::GetIO().WantSaveIniSettings = false;
    if (a.layoutFile.empty()) return false;
    // The layout shares the settings' folder, which the settings' save makes; a layout saved
    // first makes it too, and one whose folder cannot be made says so.
    const std::error_code folder = varko::hostfile::makeFolderOf(a.layoutFile);
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    const varko::hostfile::Replaced r = varko::hostfile::replaceWhole(a.layoutFile, text, size);
    if (r.result == varko::hostfile::Replace::Ok) {
        a.layoutErrorShown.clear();
        return true;
    }
    using varko::hostfile::Replace;
    const bool noFolder = varko::hostfile::folderNotMade(r, folder);
    std::string why = noFolder                             ? "its folder could not be made: " + folder.message()
                      : r.result == Replace::ReadOnly      ? "the file is read-only"
                      : r.result == Replace::NotRegular    ? "not a regular file"
                                                           : std::strerror(r.error ? r.error : EIO);
    std::error_code ec;
    why += noFolder                                    ? " \xE2\x80\x94 the window layout will not be kept this session"
           : std::filesystem::exists(a.layoutFile, ec) ? " \xE2\x80\x94 previous file kept"
                                                       : " \xE2\x80\x94 the window layout is not kept";
    if (why != a.layoutErrorShown)
        std::fprintf(stderr, "[main] layout NOT saved (%s): %s\n", a.layoutFile.c_str(), why.c_str());
    a.layoutErrorShown = why;
    showNotSaved(a, "Window layout", varko::hostfile::mendText(a.layoutFile, r, folder));
    return false;
}

void registerWindowSettings(App& a) {
    static ImGuiSettingsHandler handler;
    handler = ImGuiSettingsHandler();
    handler.TypeName = "Varko";
    handler.TypeHash = ImHashStr("Varko");
    handler.UserData = &a;
    handler.ReadOpenFn = winSettingsReadOpen;
    handler.ReadLineFn = winSettingsReadLine;
    handler.ApplyAllFn = winSettingsApplyAll;
    handler.WriteAllFn = winSettingsWriteAll;
    ImGui::AddSettingsHandler(&handler);
}

ImVec2 screenLeastSize() {
    const ImGuiStyle& st = ImGui::GetStyle();
    // Its tab, its help line, and a low-resolution picture at half size.
    return ImVec2(320.0f + 2.0f * st.WindowPadding.x,
                  200.0f + ImGui::GetFrameHeight() + ImGui::GetTextLineHeightWithSpacing() + 2.0f * st.WindowPadding.y);
}

namespace {

// A tool area's size that the room took from it, by dock node and axis: what the user (or the
// default layout) gave it, and what it was left with; it gets its own size back as the room
// grows again, unless the user has sized it since.
struct Held {
    float wanted, left;
};
std::map<std::pair<ImGuiID, int>, Held> s_held;

// What a tool area may take of `avail` pixels along a split beside a screen that needs
// `screenLeast` of them: never less than `toolLeast`, the dock keeps every area.
float toolRoom(float avail, float screenLeast, float toolLeast) { return std::max(toolLeast, avail - screenLeast); }

// The screen's dock node and those above it, up to the dock space; empty when the screen window
// is not docked in it.
std::vector<ImGuiDockNode*> screenPath(ImGuiID space, ImGuiDockNode* leaf) {
    std::vector<ImGuiDockNode*> path;
    for (ImGuiDockNode* n = leaf; n; n = n->ParentNode) path.push_back(n);
    if (path.empty() || path.back()->ID != space) path.clear();
    return path;
}

// Every split above the screen's node leaves it at least its least size along the split's axis,
// taken from the tool areas beside it, in a dock space of `size`.
void keepScreenRoom(const std::vector<ImGuiDockNode*>& path, ImVec2 size) {
    if (path.size() < 2 || size.x <= 0.0f || size.y <= 0.0f) return;
    const ImVec2 least = screenLeastSize();
    const float spacing = ImGui::GetStyle().DockingSeparatorSize;
    for (std::size_t i = path.size() - 1; i >= 1; --i) {
        ImGuiDockNode* split = path[i];
        ImGuiDockNode* screen = path[i - 1];
        ImGuiDockNode* tools = split->ChildNodes[0] == screen ? split->ChildNodes[1] : split->ChildNodes[0];
        if (!tools || split->SplitAxis == ImGuiAxis_None) continue;
        const int axis = split->SplitAxis;
        const float avail = std::max(0.0f, size[axis] - spacing);
        const auto key = std::make_pair(tools->ID, axis);
        const auto held = s_held.find(key);
        const bool still = held != s_held.end() && held->second.left == tools->SizeRef[axis];
        const float wanted = still ? held->second.wanted : tools->SizeRef[axis];
        const float give = std::min(wanted, toolRoom(avail, least[axis], ImGui::GetStyle().WindowMinSize[axis]));
        if (give != tools->SizeRef[axis]) {
            tools->SizeRef[axis] = give;
            screen->SizeRef[axis] = std::max(1.0f, avail - give);
        }
        if (give < wanted) s_held[key] = {wanted, give};
        else s_held.erase(key);
        if (tools->IsVisible) size[axis] = std::max(0.0f, avail - give);
    }
}

// The room the default layout is built in was too small (a window shrunk under its bars); said
// once a run.
bool s_noRoomSaid = false;
}  // namespace

void applyDockLayout(App& a) {
    const ImGuiID id = a.dockSpaceId;
    if (id == 0) return;
    // The areas share the work area the dock space covers from the next pass on: the bars of this
    // very pass are already off it, also in the first pass.
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    // A window shrunk to its bars leaves no room to split: the layout waits for the room, and a
    // quit before then leaves it to be seeded at the next start.
    if (work.GetWidth() < 1.0f || work.GetHeight() < 1.0f) {
        a.dockSeeded = false;
        ImGui::MarkIniSettingsDirty();
        if (!s_noRoomSaid)
            std::fprintf(stderr,
                         "[main] no room for the default layout (%.0f\xC3\x97%.0f) — it is built when the window is larger\n",
                         work.GetWidth(), work.GetHeight());
        s_noRoomSaid = true;
        return;
    }
    ImGui::DockBuilderRemoveNode(id);
    ImGui::DockBuilderAddNode(id, ImGuiDockNodeFlags_DockSpace);
    ImGui::DockBuilderSetNodePos(id, work.Min);
    ImGui::DockBuilderSetNodeSize(id, work.GetSize());
    ImGuiID mainArea = 0, mainTop = 0, rightTop = 0;
    // The right column is 30 % of the width, and no narrower than a memory window's whole rows.
    const float rightShare = std::max(0.30f, hexViewerWidth() / std::max(1.0f, work.GetWidth()));
    const ImGuiID right = ImGui::DockBuilderSplitNode(id, ImGuiDir_Right, std::min(rightShare, 0.5f), nullptr, &mainArea);
    const ImGuiID rightBottom = ImGui::DockBuilderSplitNode(right, ImGuiDir_Down, 0.5f, nullptr, &rightTop);
    const ImGuiID mainBottom = ImGui::DockBuilderSplitNode(mainArea, ImGuiDir_Down, 0.32f, nullptr, &mainTop);
    const ImGuiID areas[4] = {mainTop, mainBottom, rightTop, rightBottom};
    for (int i = 0; i < 4; ++i)
        for (const char* window : kDefaultDockAreas[i].windows)
            if (window) ImGui::DockBuilderDockWindow(window, areas[i]);
    s_held.clear();
    keepScreenRoom(screenPath(id, ImGui::DockBuilderGetNode(mainTop)), work.GetSize());
    ImGui::DockBuilderFinish(id);
}

void renderDockSpace(App& a, bool docked) {
    for (const ImGuiID id : s_restack)
        if (ImGuiWindow* w = ImGui::FindWindowByID(id)) ImGui::BringWindowToDisplayFront(w);
    s_restack.clear();
    for (const Undocked& u : s_undocked)
        if (ImGuiWindow* w = ImGui::FindWindowByID(u.window)) {
            ImGui::SetWindowPos(w, u.pos, ImGuiCond_Always);
            ImGui::SetWindowSize(w, u.size, ImGuiCond_Always);
            s_restack.push_back(u.window);
        }
    s_undocked.clear();
    // The flag as this pass began.
    if (!(ImGui::GetCurrentContext()->ConfigFlagsCurrFrame & ImGuiConfigFlags_DockingEnable)) return;
    ImGuiDockNodeFlags flags = ImGuiDockNodeFlags_PassthruCentralNode;
    if (!docked) flags |= ImGuiDockNodeFlags_KeepAliveOnly;
    // A window made small shrinks the tool areas before the screen, for the sizes of this pass.
    if (const ImGuiWindow* screen = docked ? ImGui::FindWindowByName(kDefaultDockAreas[0].windows[0]) : nullptr)
        keepScreenRoom(screenPath(dockSpaceId(), screen->DockNode), ImGui::GetMainViewport()->WorkSize);
    if (docked) keepFrontTabs();
    a.dockSpaceId = ImGui::DockSpaceOverViewport(dockSpaceId(), ImGui::GetMainViewport(), flags);
    if (!docked) return;
    if (!a.dockSeeded) {
        a.dockSeeded = true;
        a.dockResetRequest = true;
        ImGui::MarkIniSettingsDirty();
    }
    if (a.dockResetRequest) {
        a.dockResetRequest = false;
        applyDockLayout(a);
    }
}

bool beginSideBar(const char* name, bool top, float height) {
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoDocking;
    return ImGui::BeginViewportSideBar(name, ImGui::GetMainViewport(), top ? ImGuiDir_Up : ImGuiDir_Down, height,
                                       kFlags);
}

void endSideBar() { ImGui::End(); }
