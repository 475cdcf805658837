/*
 * Checks which controls CommandStates enables for a given state word, selection and node focus, by
 * collapsing its list of named entries into a map where a repeated name keeps its last value. One
 * test walks a table of single cases. The other sweeps every value of the low thirteen state bits,
 * with each selection and focus combination, and requires paired controls to agree every time.
 */
#include "app/commandstates.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/crawl.h"

namespace app {
namespace {

// Builds the map the tests read: each name from CommandStates maps to whether it is on, and an
// empty list gives an empty map.
std::map<std::string, bool> States(std::uint16_t state, bool selection, bool focused) {
    std::map<std::string, bool> m;
    for (const auto& [name, on] : CommandStates({state, selection, focused})) {
        m[name] = on;  // the last entry of a name holds
    }
    return m;
}

TEST(CommandStatesTest, FollowTheStateFlags) {
    using namespace flags;
    // Three typical states, built from flags alone so the cases do not hang on their bit values.
    const std::uint16_t ready = SiteMapReady;
    const std::uint16_t running = SiteMapReady | Running | RunStarted;
    const std::uint16_t loading = TreeLoading;
    struct Case {
        const char* control;
        std::uint16_t state;
        bool selection;
        bool focused;
        bool want;
    };
    const Case cases[] = {
        {"sbNew", 0, false, false, true},
        {"Reopen1", loading, false, false, false},
        {"sbSave", 0, false, false, false},  // no site map loaded yet
        {"sbSave", ready, false, false, true},
        {"SaveAs1", running, false, false, false},
        {"ExplorerButton5", running, false, false, false},
        {"sbScan", ready, false, false, true},
        {"miResume", running, false, false, false},
        {"sbStop", ready, false, false, false},
        {"sbStop", loading, false, false, true},  // a site-map load can be stopped
        {"miStop", running, false, false, true},
        {"sbCopy", ready, false, false, false},
        {"sbCopy", ready, true, false, true},
        {"miCopyURL", running, true, false, false},
        {"sbSaveURL", running, false, false, true},
        {"elink", running, false, false, true},  // connections change during a run
        {"eTimeOut", 0, false, false, false},
        {"sbNext", ready, true, true, false},
        {"sbSearch", ready, false, false, true},
        {"ViewOffline1", running, false, true, true},
        {"ViewOffline1", ready, false, false, false},
        // Listed twice: the node-focused row comes last and decides.
        {"miReLoad", ready, false, false, false},
        {"miReLoad", ready, false, true, true},
        {"miLvl", running, false, true, false},
        {"PastefromClipboard1", ready, false, false, true},
    };
    // The trace names the control and the numeric state, so a failing row can be found in the
    // table.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " state " + std::to_string(c.state));
        const auto m = States(c.state, c.selection, c.focused);
        // Checked first so that a control CommandStates never lists fails here instead of throwing
        // from at().
        ASSERT_TRUE(m.count(c.control));
        EXPECT_EQ(c.want, m.at(c.control));
    }
}

// Each pair lists a leader and a control that must always share its state.
TEST(CommandStatesTest, FollowersAlwaysMatchTheirLeader) {
    const std::pair<const char*, const char*> pairs[] = {
        {"sbNew", "OpenProject1"}, {"sbSave", "AdvGlowButton1"},
        {"sbScan", "miScan"},      {"sbScan", "sbResume"},
        {"sbStop", "miStop"},      {"sbScan", "sbPaste"},
        {"sbCopy", "miCopyURL"},   {"sbSaveURL", "miSaveUrl"},
        {"miRefresh", "sbExport"}, {"sbPasteND", "PastefromClipboard1"},
    };
    // 0x2000 values times the four extra combinations is 32768 calls, covering every mix of the
    // low thirteen bits.
    for (std::uint16_t state = 0; state < 0x2000; state = static_cast<std::uint16_t>(state + 1)) {
        for (int extra = 0; extra < 4; ++extra) {
            // Bit 0 of extra sets the selection and bit 1 the focus, so extra 3 gives both.
            const auto m = States(state, (extra & 1) != 0, (extra & 2) != 0);
            for (const auto& [leader, follower] : pairs) {
                // The message names both controls and the state, since a mismatch may show up for
                // only one bit pattern.
                ASSERT_EQ(m.at(leader), m.at(follower))
                    << leader << " " << follower << " " << state;
            }
        }
    }
}

}  // namespace
}  // namespace app
