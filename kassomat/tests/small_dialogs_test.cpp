/*
 * Checks the version text, the about box, the file chooser, the password dialog and the
 * application's run of its main dialog. No user is needed: clicks made before DoModal, show hooks
 * and scripted answers take the place of input. Hooks, scripts, records and settings belong to the
 * whole process, so the tests put them back or compare with a count taken at the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "kassomat/CAboutDlg.h"
#include "kassomat/CDlgPasswd.h"
#include "kassomat/CSelectFolderDialog.h"
#include "kassomat/KassoTlsApp.h"
#include "kassomat/VersionEcrs.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/DialogScriptsCleared.h"

using namespace kassomat;

TEST(VersionEcrs, NameAndVersionText)
{
    ecrs::base::VersionEcrs v("Kassomat");
    EXPECT_STREQ(v.getVerPrefix(), "Kassomat Ver.4.8.2.7d VC9");
    EXPECT_STREQ(v.getVersionStr(), "4.8.2.7d");
    EXPECT_EQ(v.getVersion(), 0x04080207u);
    EXPECT_EQ(v.getVersionPart(1), 4);
    EXPECT_EQ(v.getVersionPart(4), 7);
    EXPECT_STREQ(v.getDescription(), "Kassomat Ver.4.8.2.7d VC9");
    // Callers that know only the interface must get the same text as those that hold the class
    // itself.
    const basalt::base::IVersion& base = v;
    EXPECT_STREQ(base.getVerPrefix(), "Kassomat Ver.4.8.2.7d VC9");
    ecrs::base::VersionEcrs k("kassomat");
    EXPECT_STREQ(k.getVerPrefix(), "kassomat Ver.4.8.2.7d VC9");
}

TEST(AboutBox, ShowsTheMainWindowTitle)
{
    setMainWindowTitle("Генератор команд,kassomat Ver.4.8.2.7d VC9:payvantor(x32)");
    CAboutDlg dlg;
    EXPECT_EQ(dlg.window().title(), "About program");
    // The click comes before DoModal and is what ends it with IDOK. The version control is read
    // afterwards and shows the title set at the top.
    dlg.window().click(pv::dlg::IDOK);
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDOK);
    EXPECT_EQ(dlg.window().control(CAboutDlg::IDC_VERSION)->text(),
              "Генератор команд,kassomat Ver.4.8.2.7d VC9:payvantor(x32)");
    EXPECT_EQ(dlg.window().control(CAboutDlg::IDC_NOTICE)->text(), ABOUT_NOTICE);
}

TEST(FileChooser, ConfigurationFileChosenOrCancelled)
{
    pvtest::DialogScriptsCleared dialogs;
    const char* title = "Выбор файла конфигурации";
    const char* filter = "Cfg Files(*.cfg)| *.cfg|All Files(*.*)|*.*|";
    const size_t before = pv::dlg::fileChooserRecords().size();
    // The answers are used up in order: the first chooser gets a path, the second gets nullopt,
    // which stands for cancel.
    pv::dlg::scriptFileChooser({std::string("/home/kassa/other.cfg"), std::nullopt});

    CSelectFolderDialog dlg(CSelectFolderDialog::MODE_FILE, "/home/kassa/payvantor.cfg",
                            OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
    EXPECT_EQ(dlg.title(), "Выбор каталога");
    dlg.setTitle(title);
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDOK);
    EXPECT_EQ(dlg.GetPathName(), "/home/kassa/other.cfg");

    CSelectFolderDialog again(CSelectFolderDialog::MODE_FILE, "/home/kassa/other.cfg",
                              OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
    again.setTitle(title);
    EXPECT_EQ(again.DoModal(), pv::dlg::IDCANCEL);
    // After a cancel the path is empty; the start path is not handed back as if it had been
    // chosen.
    EXPECT_EQ(again.GetPathName(), "");

    // The records are the process's: earlier tests may have added theirs.
    const auto all = pv::dlg::fileChooserRecords();
    // An ASSERT, because the lines below index two records. Only those added since the count was
    // taken are looked at.
    ASSERT_EQ(all.size(), before + 2);
    const std::vector<pv::dlg::FileChooserRecord> records(all.begin() + static_cast<long>(before), all.end());
    EXPECT_TRUE(records[0].request.open);
    EXPECT_EQ(records[0].request.title, title);
    EXPECT_EQ(records[0].request.filter, filter);
    EXPECT_EQ(records[0].request.startPath, "/home/kassa/payvantor.cfg");
    EXPECT_EQ(records[0].request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(records[1].request.startPath, "/home/kassa/other.cfg");
}

TEST(FileChooser, HeadlessWithoutScriptIsCancelled)
{
    // Nothing is scripted here, so the chooser must report a cancel instead of waiting for an
    // answer.
    CSelectFolderDialog dlg(CSelectFolderDialog::MODE_FILE, "", OFN_HIDEREADONLY, "");
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDCANCEL);
}

TEST(PasswordDialog, DefaultsAndOk)
{
    CDlgPasswd dlg;
    EXPECT_EQ(dlg.templateId(), 134);
    EXPECT_EQ(dlg.window().title(), "Ввод пароля");
    dlg.window().click(pv::dlg::IDOK);
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDOK);
    EXPECT_EQ(dlg.window().control(CDlgPasswd::IDC_TITLE)->text(), "ВВОД ПАРОЛЯ:");
    EXPECT_EQ(dlg.window().control(CDlgPasswd::IDC_LEN_MIN)->text(), "4");
    EXPECT_EQ(dlg.window().control(CDlgPasswd::IDC_LEN_MAX)->text(), "8");
    EXPECT_EQ(dlg.window().control(CDlgPasswd::IDC_SALT1)->text(), "9A618D7729958F4B");
    const PasswordParams& p = dlg.params();
    EXPECT_EQ(p.title, "ВВОД ПАРОЛЯ:");
    EXPECT_EQ(p.format, 0);
    EXPECT_EQ(p.hashAlgorithm, 0u);
    EXPECT_EQ(p.lenMin, 4);
    EXPECT_EQ(p.lenMax, 8);
    EXPECT_EQ(p.salt1, "9A618D7729958F4B");
}

TEST(PasswordDialog, EnteredValuesAreTakenWithoutValidation)
{
    // This sets the same static hook that CDialog::setShowHook(nullptr) takes out below.
    CDlgPasswd::setShowHook([](CDialog& d) {
        pv::dlg::Window& w = d.window();
        w.control(CDlgPasswd::IDC_TITLE)->setText(std::string(64, 'T'));
        w.control(CDlgPasswd::IDC_FORMAT)->setText("-1");
        w.control(CDlgPasswd::IDC_HASH)->setText("3");
        w.control(CDlgPasswd::IDC_LEN_MAX)->setText("12");
        // Key down and the character '\b' together delete one character, the final 4, and "zz" is
        // added at the end: C8E4 becomes C8Ezz. The return key then works as OK.
        w.setFocus(CDlgPasswd::IDC_SALT1);
        w.keyDown(pv::dlg::VK_BACK);
        w.typeChar('\b');
        w.typeText("zz");
        w.keyDown(pv::dlg::VK_RETURN);
    });
    CDlgPasswd dlg;
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDOK);
    CDialog::setShowHook(nullptr);
    const PasswordParams& p = dlg.params();
    // The dialog requires only that numbers parse. A negative format, a 64-character title and a
    // salt with letters outside hexadecimal are all accepted; replacing an overlong title is left
    // to composePasswordRequest.
    EXPECT_EQ(p.title, std::string(64, 'T'));
    EXPECT_EQ(p.format, -1);
    EXPECT_EQ(p.hashAlgorithm, 3u);
    EXPECT_EQ(p.lenMax, 12);
    EXPECT_EQ(p.salt1, "9A0C3B7E5D21C8Ezz");
}

TEST(PasswordDialog, ExitTakesNothing)
{
    CDlgPasswd dlg;
    // The text in the control changes, but params() is filled only on OK and so still holds the
    // default title.
    dlg.window().control(CDlgPasswd::IDC_TITLE)->setText("ignored");
    dlg.window().click(pv::dlg::IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDCANCEL);
    EXPECT_EQ(dlg.params().title, "ВВОД ПАРОЛЯ:");
}

TEST(PasswordDialog, BadNumberKeepsTheDialogOpen)
{
    pvtest::DialogScriptsCleared dialogs;
    const size_t before = pv::dlg::messageBoxRecords().size();
    // OK with "four" brings up the message box and leaves the dialog open. The cancel click behind
    // it is what ends DoModal, which is why IDCANCEL is expected.
    CDlgPasswd::setShowHook([](CDialog& d) {
        d.window().control(CDlgPasswd::IDC_LEN_MIN)->setText("four");
        d.window().click(pv::dlg::IDOK);
        d.window().click(pv::dlg::IDCANCEL);
    });
    CDlgPasswd dlg;
    EXPECT_EQ(dlg.DoModal(), pv::dlg::IDCANCEL);
    CDialog::setShowHook(nullptr);
    const auto boxes = pv::dlg::messageBoxRecords();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, "Введите целое число.");
    // The text that did not parse leaves the earlier minimum length in place.
    EXPECT_EQ(dlg.params().lenMin, 4);
}

TEST(PasswordDialog, Salt1FromItsSetting)
{
    // The settings are the process's: the ones before come back.
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> before = basalt::utils::prop::createProperties();
    // Stops the test before anything is changed if the snapshot fails, as the settings could not
    // be restored without it.
    ASSERT_TRUE(before->copyFrom(props));
    props->setProperty(PASSWORD_SALT1_KEY, "00112233445566778899AABBCCDDEEFF");
    // The salt is read when the dialog is constructed, so the setting has to be in place before
    // this line.
    CDlgPasswd dlg;
    EXPECT_EQ(dlg.params().salt1, "00112233445566778899AABBCCDDEEFF");
    EXPECT_TRUE(basalt::utils::prop::isSecretKey(PASSWORD_SALT1_KEY));
    // Clearing first removes keys that the snapshot does not have; copying alone would bring old
    // values back but need not drop new ones.
    props->clear();
    EXPECT_TRUE(props->copyFrom(before.get()));
}

namespace {

// A main dialog that closes itself and notes whether the application already knew it as main
// window during OnInitDialog. The application destroys it before the test can look, so the
// destructor saves the answer in a static member.
struct ProbeDialog : CDialog {
    static pv::dlg::DialogTemplate mainTemplate()
    {
        pv::dlg::DialogTemplate t;
        t.id = 103;
        t.title = "main";
        return t;
    }
    ProbeDialog() : CDialog(mainTemplate(), nullptr) {}
    bool OnInitDialog() override
    {
        seenAsMain = KassoTlsApp::instance().mainWindow() == this;
        // Posted rather than handled on the spot, so that the cancel takes effect after
        // OnInitDialog has returned and the dialog is running.
        window().post(pv::dlg::WM_COMMAND, pv::dlg::makeWParam(pv::dlg::IDCANCEL, pv::dlg::BN_CLICKED));
        return true;
    }
    bool seenAsMain = false;
    static inline bool destroyedSeenAsMain = false;
    ~ProbeDialog() override { destroyedSeenAsMain = seenAsMain; }
};

} // namespace

TEST(Application, RunsTheMainDialogAndEnds)
{
    KassoTlsApp& app = KassoTlsApp::instance();
    EXPECT_EQ(&app, &KassoTlsApp::instance());
    EXPECT_FALSE(app.InitInstance());  // no main dialog yet
    // The factory passes ownership to the application, which creates the dialog within
    // InitInstance, runs it and destroys it before returning. The result is false after a normal
    // run too, so it does not signal an error.
    app.setMainDialogFactory([] { return std::make_unique<ProbeDialog>(); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(ProbeDialog::destroyedSeenAsMain);
    // The application must not keep a pointer to the dialog it has just destroyed.
    EXPECT_EQ(app.mainWindow(), nullptr);
}
