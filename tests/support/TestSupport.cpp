#include "support/TestSupport.h"
#include "security/DatabaseKey.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "widgets/GradientPanel.h"
#include "tree/TreeUtils.h"
#include "app/Startup.h"

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

AppFixture::AppFixture()
{
    // The windows remember their layout in the user's settings: each fixture keeps its own, beside
    // its working folder, so no test reads what another test (or the developer) left there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // A database password's key at the least cost: the tests derive many (the cost is written in
    // each file, which opens at whatever cost it was made).
    DatabaseKey::setCost(DatabaseKey::Cost::Quick);
    forms::createWindows();
}

AppFixture::~AppFixture() { forms::destroyWindows(); }

void AppFixture::start()
{
    forms::login->show();
    QCoreApplication::processEvents();
}

bool AppFixture::login(const QString &name, const QString &password)
{
    forms::login->Edit1->setText(name);
    forms::login->Edit2->setText(password);
    QTest::mouseClick(forms::login->Panel1, Qt::LeftButton);
    return !forms::login->isVisible();
}

bool waitForTree()
{
    TTreeUtils *tree = forms::main ? forms::main->TreeUtil : nullptr;
    if (!tree)
        return false;
    if (!tree->isLoading())
        return true;
    QSignalSpy finished(tree, &TTreeUtils::loadFinished);
    return finished.wait(10000) || !tree->isLoading();
}

bool selectCategory(int key)
{
    // The user's route: a left click on the node in the tree's viewport.
    CategoryTreeView *tree = forms::main->TreeView1;
    if (!tree->indexOf(key).isValid())
        return false;
    if (tree->currentKey() == key && tree->currentIndex() == tree->indexOf(key))
        return true; // a second click on the selected node would start editing its caption
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->keyRect(key).center());
    return tree->currentKey() == key;
}
