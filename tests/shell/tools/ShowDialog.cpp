// SPDX-License-Identifier: GPL-3.0-or-later
// Opens one dialog with sample contents, for screenshots (scripts/dialog-shots.sh):
//     show_dialog datinfo-new | datinfo-info | scoring | entry | batch-question
#include "maintenance/FixZips.h"
#include "matching/IgnoreList.h"
#include "platform/Ui.h"
#include "shell/CDATFileInfoDlg.h"
#include "shell/CDatabaseEntryDlg.h"
#include "shell/CScoringSetupDlg.h"
#include "shell/QtUi.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

// Each argument value opens one dialog and returns 0 after it closes; a missing or unknown
// argument prints the usage and returns 2, and a scoring sample that cannot be written returns 1.
int main(int argc, char** argv) {
    // The QApplication has to exist before the font is read or any dialog or QtUi is built.
    QApplication application(argc, argv);
    // The window's font, which its dialogs inherit.
    QFont font = QApplication::font();
    // Setting the application font before any dialog exists means every dialog below is laid out
    // with the 8-point font.
    font.setPointSize(8);
    QApplication::setFont(font);
    // With no argument, `which` is empty, so no branch matches and the program falls through to
    // the usage text and exit code 2.
    const char* which = argc > 1 ? argv[1] : "";
    qm::QtUi ui;
    if (std::strcmp(which, "datinfo-new") == 0 || std::strcmp(which, "datinfo-info") == 0) {
        // Both datinfo names share this branch; only the Information mode gets the sample fields
        // and contents line, so NewFile shows exactly what NewDatInfo() returns.
        const bool info = std::strcmp(which, "datinfo-info") == 0;
        qm::CDATFileInfoDlg dialog(info ? qm::CDATFileInfoDlg::Mode::Information
                                        : qm::CDATFileInfoDlg::Mode::NewFile);
        dialog.info = qm::NewDatInfo();
        if (info) {
            dialog.info.title = "Demo catalogue";
            dialog.info.description = "a few invented games";
            dialog.info.version = "20150208";
            dialog.info.author = "nobody";
            dialog.info.website = "http://example.org/dos";
            dialog.info.comments = "demo";
            dialog.contentsLine = ".DAT contains 1200 zip files with 9800 files";
        }
        dialog.DoModal();
        return 0;
    }
    if (std::strcmp(which, "scoring") == 0) {
        // The temporary folder and the ignore list written into it are deleted when `folder` goes
        // out of scope, which happens only after exec() below returns.
        QTemporaryDir folder;
        const std::string path = qm::IgnoreList::PathIn(folder.path().toStdString());
        QFile file(QString::fromStdString(path));
        // If the sample list cannot be created, the program exits with 1 and shows no dialog.
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // Lines end in CRLF; the sample holds a comment line, a minimum size, and five rows of
        // name, extension and CRC, several with "*" wildcards.
        file.write("; files matching leaves alone\r\nmin_filesize = 25\r\n\r\n"
                   "file_id, diz, *\r\nreadme, txt, *\r\nsetup, exe, 0x1234abcd\r\n"
                   "*, bak, *\r\ndescript, ion, *\r\n");
        // Closing first flushes the written bytes, so LoadIgnoreList reads the whole sample from
        // disk.
        file.close();
        qm::IgnoreList list;
        list.LoadIgnoreList(path, ui);
        qm::CScoringSetupDlg dialog(list, path, ui);
        dialog.exec();
        return 0;
    }
    if (std::strcmp(which, "entry") == 0) {
        qm::CDatabaseEntryDlg dialog;
        dialog.filename = "setup";
        dialog.extension = "exe";
        dialog.crc = "0x1234abcd";
        dialog.DoModal();
        return 0;
    }
    if (std::strcmp(which, "batch-question") == 0) {
        // Fix over several zips: the question names its zip and offers the "to all" answers.
        qm::ZipBatchUi batch(ui, true);
        // The zip is set before Ask so that the question can name it.
        batch.SetZip("Doom_(1993).zip");
        batch.Ask({qm::UnknownFilesQuestion("/home/me/zips/Doom_(1993).zip",
                                            {"TRAINER.EXE", "CHEATS.TXT"}),
                   true});
        return 0;
    }
    std::fprintf(stderr, "usage: show_dialog datinfo-new | datinfo-info | scoring | entry | "
                         "batch-question\n");
    return 2;
}
