// Every test process gets an XDG_STATE_HOME of its own before any test runs, so the simulated
// encoders' memory (kept there by --simulate runs, in this process or its children) is never
// shared with a test running beside it, nor with the developer's own home. A test that wants
// another folder still sets XDG_STATE_HOME for the runs it starts.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct OwnStateHome {
    std::string folder;
    OwnStateHome()
    {
        // A program this process started (or this process again, after an exec) keeps the
        // folder; the process that made it removes it.
        const std::string me = std::to_string(getpid());
        const char* owner = std::getenv("ENCODER_TEST_STATE_OWNER");
        const char* inherited = std::getenv("XDG_STATE_HOME");
        if (owner && inherited && std::string(inherited).find("/encoder-test-state-") != std::string::npos) {
            if (me == owner)
                folder = inherited;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/encoder-test-state-XXXXXX";
        if (char* made = mkdtemp(pattern.data())) {
            folder = made;
            setenv("XDG_STATE_HOME", made, 1);
            setenv("ENCODER_TEST_STATE_OWNER", me.c_str(), 1);
        }
    }
    ~OwnStateHome()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
} ownStateHome;

}  // namespace
