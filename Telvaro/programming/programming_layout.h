#pragma once
// The programming screen's layout as arithmetic on places in twips, without widgets: every
// control by its name ("frameDiePar(3)", "cmdTestAction(0)") with its Left, Top, Width and
// Height. The form seeds the places with the controls' current ones, runs arrange and
// applies the answer; tests run it on a table of places alone.
//
//   ProgrammingLayout layout;
//   layout.rect("cmdResize") = {0, 0, 495, 315};
//   const LayoutResult r = layout.arrange(inputs);   // nothing when the guard refuses
//   layout.rect("frameDiePar(0)").width;
//
// Every rule reads the places as they stand when it runs, in the order the pages are laid
// out. A computed width or height below 0 (a narrow screen, a height just above 5000) is
// taken as 0, so a layout always completes.

#include <map>
#include <string>

namespace telvaro {

struct TwipRect {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    bool operator==(const TwipRect&) const = default;
};

struct LayoutInputs {
    double width = 0, height = 0;  // the screen's own size
    bool initialized = false;      // Init has started
    bool resizeByButton = false;   // the width button changed the width
    bool silverSintering = false;  // IEquipment.SilverSinteringEnabled
    std::string carrierCaption;    // the die page's tab 1
    int dieTabs = 12;              // Tabs of tabDieParams
    // The current tab of tabProgramming and of each page's inner tab control.
    int page = 0, dieTab = 0, scTab = 0, mcTab = 0, trayTab = 0, appTab = 0;
};

struct LayoutResult {
    bool laidOut = false;  // false: the guard refused and nothing changed
    int dieTabsPerRow = 0;
    // Controls the layout shows or hides, by name.
    std::map<std::string, bool> visible;
    bool disableMatrix = false;      // "Add Matrix" disabled (not after the width button)
    bool hideCarrierTab = false;     // die tab 1 hidden (captioned "None") ...
    bool enableCarrierTab = false;   // ... or enabled
};

// The smallest height the layout runs at.
inline constexpr double kLayoutMinHeight = 5000;
// Below this width the die tabs stand in rows of six.
inline constexpr double kDieTabsOneRowWidth = 7400;

class ProgrammingLayout {
public:
    // A control's place; a name not seeded yet starts empty.
    TwipRect& rect(const std::string& name) { return m_places[name]; }
    const std::map<std::string, TwipRect>& places() const { return m_places; }

    LayoutResult arrange(const LayoutInputs& in);

private:
    // Writes of a rule; a negative width or height is taken as 0.
    void move(const std::string& name, double left, double top);
    void moveSize(const std::string& name, double left, double top, double width, double height);
    void setLeft(const std::string& name, double left) { rect(name).left = left; }
    void setTop(const std::string& name, double top) { rect(name).top = top; }
    void setWidth(const std::string& name, double width);
    void setHeight(const std::string& name, double height);
    double L(const std::string& n) { return rect(n).left; }
    double T(const std::string& n) { return rect(n).top; }
    double W(const std::string& n) { return rect(n).width; }
    double H(const std::string& n) { return rect(n).height; }
    double R(const std::string& n) { return rect(n).right(); }
    double B(const std::string& n) { return rect(n).bottom(); }

    void outer(const LayoutInputs& in, LayoutResult& r);
    void diePage(const LayoutInputs& in, LayoutResult& r);
    void appPage(const LayoutInputs& in, LayoutResult& r);
    void singleCellPage(const LayoutInputs& in, LayoutResult& r);
    void multiCellPage(const LayoutInputs& in, LayoutResult& r);
    void trayPage(const LayoutInputs& in, LayoutResult& r);
    // A page's inner tab control under its title and its frames (all the same size, only the
    // current one shown).
    void innerTabs(const std::string& tabs, int page, const char* frame, int frames, int current, LayoutResult& r);

    std::map<std::string, TwipRect> m_places;
};

// "name(index)"
std::string indexedName(const char* name, int index);

}  // namespace telvaro
