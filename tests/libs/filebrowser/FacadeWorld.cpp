/*
 * Runs host programs as child processes, sets shared variables as the GUI would, and waits until
 * the hosts have dealt with the events. The setters end in settle(), which posts a numbered marker
 * and polls until enough answers for that round are in. Meanwhile handleEvent() gathers the other
 * records, and settle() hands them to the caller. SetUp() must have made the connection before
 * anything is posted, and TearDown() ends the hosts before closing it. The readers copy lists
 * straight from the shared blocks, so they show whatever is published at that moment.
 */
#include "FacadeWorld.h"

#include "SharedText.h"
#include "TestProgram.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace facadetest {

namespace {

// The id of both settle requests and answers. handleEvent() keeps it out of the records, so tests
// can't count this event.
constexpr uint32_t marker = gen::CalibAllMotor;
constexpr int32_t settleRequest = -1;
constexpr int32_t settled = -3;
// Long enough for a slow emulated run; a broken host fails the test instead of hanging it.
constexpr int patienceMs = 60000;

} // namespace

Host::Host(FileBrowserType type, const std::vector<std::string>& options)
    : m_type(type)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other children. A later host holding a copy of this
    // one's input pipe would keep it open, and finish() could not end the host by closing it. The
    // adddup2 copies below lose the flag, so the host keeps its own two ends.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> args { std::to_string(unsigned(type)) };
    args.insert(args.end(), options.begin(), options.end());
    testsupport::ProgramCommand command = testsupport::programCommand(FILEBROWSER_HOST_BINARY, args);
    std::vector<char*> argv = command.execArgv();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&m_pid, command.file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("could not start the host");
    }
}

Host::~Host()
{
    // After finish() the pid is -1, so a process that has already been reaped is not signalled
    // again.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_in >= 0)
        ::close(m_in);
    ::close(m_out);
}

// One read may bring several lines or part of one, so the rest stays in m_buffer: "ready\nab"
// returns "ready" and keeps "ab" for the next call. The time limit applies to each wait for data,
// not to the whole line. End of output also gives an empty string.
std::string Host::line()
{
    for (;;) {
        if (const size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string result = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return result;
        }
        pollfd ready { m_out, POLLIN, 0 };
        if (::poll(&ready, 1, patienceMs) <= 0)
            return {};
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        m_buffer.append(chunk, size_t(n));
    }
}

// Takes one line as the answer, so a command that prints more leaves the rest for the next call.
std::string Host::ask(const std::string& command)
{
    const std::string text = command + "\n";
    if (::write(m_in, text.data(), text.size()) != ssize_t(text.size()))
        return "(write failed)";
    return line();
}

int Host::finish()
{
    ::close(m_in);
    m_in = -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    // Waits without blocking so that the deadline can be checked. A host killed here reports
    // signal 9, which gives 128 + 9 = 137 and fails the check in TearDown().
    while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.text << "|" << row.marker;
}

void FacadeTest::SetUp()
{
    for (const char* name : { "home", "media", "usr" })
        fs::remove_all(folder / name);
    // This name is part of the path in "external", so the two must agree.
    sharedtext::write(persistent.ProductName, "Unit");
    setServerConnection(std::make_unique<ServerConnection>(poll));
    getServerConnection()->handler = this;
    getServerConnection()->subscribeAll();
}

void FacadeTest::TearDown()
{
    // A host that ends badly (a crash, a sanitizer report) fails the test.
    for (const std::unique_ptr<Host>& host : hosts)
        EXPECT_EQ(host->finish(), 0) << "host of type " << unsigned(host->type());
    hosts.clear();
    closeServerConnection();
}

Host& FacadeTest::start(FileBrowserType type, const std::vector<std::string>& options)
{
    hosts.push_back(std::make_unique<Host>(type, options));
    Host& host = *hosts.back();
    // Waits until the host reports itself before the test posts anything. The host is already in
    // the list, so the next settle() expects its answer too.
    EXPECT_EQ(host.line(), "ready");
    return host;
}

void FacadeTest::handleEvent(const Notify& record)
{
    if (record.id != marker) {
        m_records.push_back(record);
        return;
    }
    // An answer packs the round and the host's number into b: 50 is round 3, number 2. In round 3
    // a late 34 (round 2) is ignored. The set holds each number once, so running hosts need
    // different numbers.
    if (record.a == settled && record.b / 16 == m_round)
        m_settled.insert(record.b % 16);
}

std::vector<Notify> FacadeTest::settle()
{
    ++m_round;
    m_settled.clear();
    post(marker, settleRequest, m_round);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    // With no hosts this returns at once, without waiting for any event.
    while (m_settled.size() < hosts.size()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the hosts never settled";
            break;
        }
        poll.wait(100);
    }
    // Includes records that arrived between two settles, and leaves the list empty for the next
    // one.
    return std::exchange(m_records, {});
}

std::vector<Notify> FacadeTest::setText(char* field, size_t size, uint32_t id, std::string_view text)
{
    if (!sharedtext::holds(field, size, text)) {
        sharedtext::write(field, size, text);
        post(int(id), 0, 0);
    }
    return settle();
}

std::vector<Notify> FacadeTest::announce(uint32_t id)
{
    post(int(id), 0, 0);
    return settle();
}

std::vector<Notify> FacadeTest::show(FileBrowserType type)
{
    return set(gui.FileBrowserType, gen::VarFileBrowserTypeChanged, type);
}

std::vector<Notify> FacadeTest::highlight(int row)
{
    return set(gui.FileBrowserHighlightIndex, gen::VarFileBrowserHighlightIndexChanged, int32_t(row));
}

std::vector<Notify> FacadeTest::function(FileBrowserFunction function)
{
    // set() posts only on a change, so repeating a function relies on the host having reset the
    // variable to NoFunction.
    return set(gui.FileBrowserFunction, gen::VarFileBrowserFunctionChanged, function);
}

std::vector<Notify> FacadeTest::on(int row, FileBrowserFunction which)
{
    // The highlight must settle first because the function acts on the highlighted row. A -1 from
    // rowOf() is passed on as it is, and the host then falls back to row 0.
    std::vector<Notify> records = highlight(row);
    const std::vector<Notify> more = function(which);
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

std::vector<Notify> FacadeTest::operation(FileBrowserOperation operation, std::string_view argument)
{
    std::vector<Notify> records = setText(gui.FileBrowserOperationArgument, sizeof gui.FileBrowserOperationArgument,
                                          gen::VarFileBrowserOperationArgumentChanged, argument);
    // Braced lists are evaluated left to right, so the argument and operation have settled before
    // the start flag is set.
    for (const std::vector<Notify>& more :
         { set(gui.FileBrowserOperation, gen::VarFileBrowserOperationChanged, operation),
           set(gui.FileBrowserOperationStart, gen::VarFileBrowserOperationStartChanged, uint8_t(1)) })
        records.insert(records.end(), more.begin(), more.end());
    return records;
}

std::vector<Notify> FacadeTest::guiFunction(FileBrowserGuiFunction function)
{
    return set(gui.FileBrowserGuiFunction, gen::VarFileBrowserGuiFunctionChanged, function);
}

std::vector<Notify> FacadeTest::connectUsb(bool connected)
{
    return set(media.UsbState, gen::VarUsbStateChanged,
               connected ? gen::UsbState::Connected : gen::UsbState::NotConnected);
}

std::vector<Row> FacadeTest::rows() const
{
    std::vector<Row> result;
    // The size comes from shared memory, so the cap bounds the read: a size of 300 gives 256 rows,
    // a negative one none. The lists below do the same with 10 and 100.
    for (int32_t i = 0; i < gui.FileBrowserEntryListSize && i < 256; ++i) {
        const gen::FileBrowserEntryStruct& entry = gui.FileBrowserEntryList[i];
        result.push_back(Row { sharedtext::read(entry.FileBrowserName), sharedtext::read(entry.FileBrowserInfo) });
    }
    return result;
}

std::vector<std::string> FacadeTest::texts() const
{
    std::vector<std::string> result;
    for (const Row& row : rows())
        result.push_back(row.text);
    return result;
}

// Compares the whole text, tree signs included: "a.dpt" does not find "┣a.dpt". Among equal rows
// the first wins.
int FacadeTest::rowOf(std::string_view text) const
{
    const std::vector<std::string> all = texts();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == text)
            return int(i);
    }
    return -1;
}

std::vector<std::string> FacadeTest::recentList() const
{
    const gen::MemSemiPersistent& semi = semiPersistent;
    std::vector<std::string> result;
    for (int32_t i = 0; i < semi.MruDiopterFileListSize && i < 10; ++i)
        result.push_back(sharedtext::read(semi.MruDiopterFileList[i].FileName));
    return result;
}

std::vector<std::string> FacadeTest::favouriteList() const
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < gui.FileBrowserFavouriteListSize && i < 100; ++i)
        result.push_back(sharedtext::read(gui.FileBrowserFavouriteList[i].FileName));
    return result;
}

std::string FacadeTest::resultText() const
{
    return sharedtext::read(gui.LastCommandResultText);
}

size_t FacadeTest::count(const std::vector<Notify>& records, uint32_t id)
{
    size_t n = 0;
    for (const Notify& record : records)
        n += record.id == id ? 1 : 0;
    return n;
}

} // namespace facadetest
