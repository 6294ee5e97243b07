// A main window with scripted dialogs and a folder of source and target files.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QCoreApplication>
#include <QSettings>
#include <cstdlib>
#include <functional>

#include "Bitmap.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include <QCoreApplication>

#include "Controls.h"
#include "Exceptions.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "VeskC.h"

// Points the Susie folder at a folder for the life of one test, and leaves the registry
// without the plug-ins' formats afterwards.
class TSusieFolder {
public:
    explicit TSusieFolder(const char* folder) { ::setenv("SUSIE_PLUGIN_DIR", folder, 1); }
    ~TSusieFolder()
    {
        ::unsetenv("SUSIE_PLUGIN_DIR");
        TPicture::UnregisterGraphicClass(&TSPIBitmap::Class);
    }
};

// Settings of every format go under folder from now on.
inline void UseSettingsFolder(const std::string& folder)
{
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(folder));
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts as a first start, and none reads or writes the user's settings.
        UseSettingsFolder(settings.File(""));
        window = std::make_unique<TVesk1>(dialogs);
        window->ProcessOneMessage = [this] {
            ++handledMessages;
            if (onMessage) onMessage();
        };
        window->ImmediateUpdate = [this](QWidget*) { ++repaints; };
        window->DestDir1->setText(QString::fromStdString(out.File("")));
    }

    // Adds sources to the list as a drop would.
    void AddSources(const std::vector<std::string>& paths) { window->FileDrop1FileDrop(paths); }

    // Starts a run the way the button does, so errors reach the error report.
    void Convert() { window->Go1->click(); }

    std::vector<std::string> Listed() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < window->DestFileList1->count(); ++i)
            entries.push_back(window->DestFileList1->item(i)->text().toStdString());
        return entries;
    }

    std::vector<std::string> Asked(const std::string& kind) const
    {
        std::vector<std::string> texts;
        for (const TDialogRecord& record : dialogs.Records)
            if (record.Kind == kind) texts.push_back(record.Text);
        return texts;
    }

    void ExpectIdle() const
    {
        EXPECT_EQ(ConvContinue, 1);
        EXPECT_TRUE(window->Go1->isEnabled());
        EXPECT_TRUE(window->Go2->isEnabled());
        EXPECT_FALSE(window->ConvCancel->isEnabled());
    }

    // A 24-bit bitmap file of the given size.
    std::string WriteBitmap(const std::string& name, int width = 4, int height = 3,
                            TPixelFormat format = pf24bit)
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(width, height);
        bitmap.SetPixel(0, 0, 0x0000FF);
        const std::string path = in.File(name);
        bitmap.StoreToFile(path);
        return path;
    }

    TScriptedDialogs dialogs;
    std::unique_ptr<TVesk1> window;
    TempDir settings;
    TempDir in;
    TempDir out;
    int handledMessages = 0;
    int repaints = 0;
    std::function<void()> onMessage;
};
