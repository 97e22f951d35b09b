// Where the programs find their files and keep their logs, and the log file
// that several processes share.
#include "components/logging/LocalizedFileOpener.h"
#include "components/logging/ProgramFolders.h"
#include "logging/Logger.h"
#include "logging/SharedRotatingFileSink.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace Hvd::Weft::Components;

namespace
{

void touch(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Sets an environment variable for one scope.
struct ScopedVariable
{
    ScopedVariable(const char* name, const QByteArray& value)
        : name(name)
        , old(qgetenv(name))
        , wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (wasSet)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char* name;
    QByteArray old;
    bool wasSet;
};

} // namespace

TEST(ProgramFolders, WorkingFolderThenBesideTheProgramThenTheInstalledTree)
{
    EXPECT_EQ(ProgramFolders::searchFolders("/home/tech", "/opt/orvik/bin"),
              (QStringList{"/home/tech", "/opt/orvik/bin", "/opt/orvik/share/orvik-rescaler",
                           "/opt/orvik/share/doc/orvik-rescaler"}));
    // Started from its own folder: looked in once.
    EXPECT_EQ(ProgramFolders::searchFolders("/usr/bin/", "/usr/bin").mid(0, 2),
              (QStringList{"/usr/bin", "/usr/share/orvik-rescaler"}));

    QTemporaryDir prefix;
    const QString work = prefix.filePath("work");
    const QStringList folders = ProgramFolders::searchFolders(work, prefix.filePath("bin"));
    const QString installed = prefix.filePath("share/orvik-rescaler/Resources/DeviceSettings.schema.json");
    touch(installed);
    EXPECT_EQ(ProgramFolders::find("Resources/DeviceSettings.schema.json", folders), installed);
    // A copy in the working folder comes first; what no folder has is empty.
    touch(work + "/Resources/DeviceSettings.schema.json");
    EXPECT_EQ(ProgramFolders::find("Resources/DeviceSettings.schema.json", folders),
              work + "/Resources/DeviceSettings.schema.json");
    EXPECT_TRUE(ProgramFolders::find("Resources/DeviceDescription.schema.json", folders).isEmpty());
    // A folder of that name is no file.
    ASSERT_TRUE(QDir().mkpath(work + "/Resources/DeviceDescription.schema.json"));
    EXPECT_TRUE(ProgramFolders::find("Resources/DeviceDescription.schema.json", folders).isEmpty());

    // The manual in the system's language wherever it is, before a neutral one
    // nearer by; neither anywhere: the folder the caller names.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDir beside(prefix.filePath("bin"));
    EXPECT_EQ(LocalizedFileOpener::documentFolder(folders, beside, "OrvikRescaler", '_', ".pdf"), beside);
    touch(work + "/OrvikRescaler.pdf");
    EXPECT_EQ(LocalizedFileOpener::documentFolder(folders, beside, "OrvikRescaler", '_', ".pdf"), QDir(work));
    touch(prefix.filePath("share/doc/orvik-rescaler/OrvikRescaler_de.pdf"));
    EXPECT_EQ(LocalizedFileOpener::documentFolder(folders, beside, "OrvikRescaler", '_', ".pdf"),
              QDir(prefix.filePath("share/doc/orvik-rescaler")));
    QLocale::setDefault(QLocale::c());
}

TEST(ProgramFolders, LogInTheWorkingFolderOrElseInTheUserStateFolder)
{
    QTemporaryDir dir;
    {
        const ScopedVariable relative("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(ProgramFolders::userStateFolder(), QDir::home().filePath(".local/state/OrvikRescaler"));
    }
    const ScopedVariable state("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    EXPECT_EQ(ProgramFolders::userStateFolder(), dir.filePath("state/OrvikRescaler"));

    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    EXPECT_EQ(ProgramFolders::logFileIn(work, "OrvikRescaler.log"), work + "/OrvikRescaler.log");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("state")));
    // Something that is no writable file in its place: the state folder,
    // created on the way.
    ASSERT_TRUE(QDir().mkpath(work + "/OrvikRescaler.log"));
    EXPECT_EQ(ProgramFolders::logFileIn(work, "OrvikRescaler.log"),
              dir.filePath("state/OrvikRescaler/OrvikRescaler.log"));
    EXPECT_TRUE(QFileInfo(dir.filePath("state/OrvikRescaler")).isDir());
}

TEST(Logger, RunTagStandsInEveryLineBeforeTheLevel)
{
    std::ostringstream stream;
    Logger::configureDefault({std::make_shared<spdlog::sinks::ostream_sink_mt>(stream, true)},
                             "orvik 42 /dev/tty%d\n");
    Logger::info("Starting {}", "orvik values");
    Logger::shutdown();
    const QString line = QString::fromStdString(stream.str()).trimmed();
    EXPECT_TRUE(
        QRegularExpression(
            R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[orvik 42 /dev/tty%d\] \[info\] \[main\] Starting orvik values$)")
            .match(line)
            .hasMatch())
        << line.toStdString();
}

// Four processes append to one small rotating file: every line arrives whole
// and once, and each rotated file was full when it was rotated.
TEST(SharedRotatingFileSink, ProcessesSharingTheFileLoseNoLineAndRotateOnlyFullFiles)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("orvik.log").toStdString();
    constexpr int processes = 4;
    constexpr int linesEach = 400;
    constexpr std::size_t maxSize = 16384;
    constexpr std::size_t maxFiles = 40;
    const std::string padding(60, 'x');

    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            auto sink = std::make_shared<SharedRotatingFileSink>(path, maxSize, maxFiles);
            spdlog::logger logger("child", sink);
            logger.set_pattern("%v");
            for (int i = 0; i < linesEach; ++i)
                logger.info("process {} line {} {}", p, i, padding);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::map<int, std::vector<int>> seen;
    int rotated = 0;
    for (std::size_t index = 0; index <= maxFiles; ++index)
    {
        QFile file(QString::fromStdString(SharedRotatingFileSink::rotatedName(path, index)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        EXPECT_LE(static_cast<std::size_t>(text.size()), maxSize);
        if (index > 0)
        {
            ++rotated;
            // Rotated only when the next line would not have fitted.
            EXPECT_GT(static_cast<std::size_t>(text.size()), maxSize - 100) << index;
        }
        for (const QByteArray& line : text.split('\n'))
        {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 5) << line.toStdString();
            ASSERT_EQ(fields[4].toStdString(), padding);
            seen[fields[1].toInt()].push_back(fields[3].toInt());
        }
    }
    EXPECT_GE(rotated, 5);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(processes));
    for (auto& [process, lines] : seen)
    {
        std::sort(lines.begin(), lines.end());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(linesEach)) << process;
        for (int i = 0; i < linesEach; ++i)
            ASSERT_EQ(lines[static_cast<std::size_t>(i)], i) << process;
    }
    // A write that fails (a full disk) gives the lock back: the next
    // process's record is not held up.
    {
        spdlog::logger logger("full",
                              std::make_shared<SharedRotatingFileSink>("/dev/full", maxSize, maxFiles));
        logger.info("lost to the full disk");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::alarm(10);
            spdlog::logger next("next",
                                std::make_shared<SharedRotatingFileSink>("/dev/full", maxSize, maxFiles));
            next.info("not held up");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "held up by the lock of a failed write";
    }

    // Nothing but the log files beside the log.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_TRUE(QRegularExpression(R"(^orvik(\.\d+)?\.log$)").match(name).hasMatch())
            << name.toStdString();
    EXPECT_EQ(SharedRotatingFileSink::rotatedName("/var/log/orvik.log", 2), "/var/log/orvik.2.log");
}
