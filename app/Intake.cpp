// The intake: the watcher's announcements fill newFiles; the timer's passes convert them.
#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "UnitMain.h"
#include "UserMessages.h"
#include "app/core/WorkingFolder.h"
#include "imaging/ProcessImage.h"

namespace vistrel::app {
namespace {

const QString kNoticeTitle = QStringLiteral("提示");

// Following a link: a FIFO, a device or a folder is never queued.
bool IsRegularFile(const std::string& path) {
    struct stat entry {};
    return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

void ReportDropped(const std::string& path, const QString& reason) {
    const std::string line = "Vistrel: dropped " + path + ": " + reason.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void TfrmMain::WatcherNotify(watch::TDirectoryWatch& sender, watch::TWatchAction action,
                             const std::string& fileName) {
    if (action != watch::waAdded && action != watch::waRenamedNew) {
        return;
    }
    // The folder as the watcher holds it (trimmed): WATCH_DIR keeps the blanks a client sent,
    // and paths under it would name nothing.
    std::string folder = sender.Directory();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    const std::string path = folder + fileName;
    // Case-sensitive over the whole path, folders included. Queued also outside a watch period:
    // announcements made just before a stop arrive after it.
    if (IsRegularFile(path) && path.find(".tmp") == std::string::npos && !IsInWorkingFolder(path)) {
        newFiles->push_back(path);
        ShowNotice(kNoticeTitle, QStringLiteral("发现新图片"));
    }
}

// The watched tree may hold the working folder (a start on "/" or on the folder beside the
// executable): our own outputs, and their hidden temporary files, must not come back as photos.
bool TfrmMain::IsInWorkingFolder(const std::string& path) const {
    return tempFolderId_ && ContainingFolderIdOf(path) == tempFolderId_;
}

void TfrmMain::WatcherError(watch::TDirectoryWatch&, std::int32_t, const std::string&) {
    // The watcher's errors are not shown: a read that fails is retried by the watcher itself.
}

bool TfrmMain::IsFileLocked(const std::string& path) {
    return fileLock_.IsFileLocked(path);
}

void TfrmMain::tmrProcessTimer() {
    tmrProcess->stop();
    // A stop between two files ends the pass too: announcements that reach the queue after it
    // belong to no watch period and are not converted.
    while (watchPeriod_ && !newFiles->empty()) {
        // Taken afresh on every turn: commands and a pass inside this one may have run below.
        const std::string head = newFiles->front();
        if (IsFileLocked(head)) {
            break;
        }
        try {
            std::string output;
            if (imaging::ProcessImage(head, TEMP_DIR, output)) {
                processedFiles->push_back(output);
                ShowNotice(kNoticeTitle, QStringLiteral("图片已压缩"));
            }
        } catch (const imaging::FileBusyError&) {
            // A writer opened it after the lock test: still being written, try on the next pass.
            break;
        } catch (...) {
            // One bad file must not stop the photos behind it: drop it and say why.
            const QString reason = CurrentExceptionMessage();
            ReportDropped(head, reason);
            ShowNotice(kNoticeTitle, reason);
        }
        newFiles->pop_front();
        // Announcements, timer events and command work run here, between two files, never
        // during one. A quit requested here ends the event loop only after this pass returns.
        QCoreApplication::processEvents();
    }
    // A stop between two files ended the watch period: the timer stays off.
    if (watchPeriod_) {
        tmrProcess->start();
    }
}

}  // namespace vistrel::app
