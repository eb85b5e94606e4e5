/*
 * Loads one style sheet from a resource or a watched file, scales it line by line through the DPI
 * manager, and applies it with a DPI-sized font to the whole application or to one widget. Init
 * must run once the application exists. SetWatchedFile moves the watcher to a new path.
 */
#include "common/qt/app/stylesheet_manager.h"

#include "common/qt/app/dpi_manager.h"

#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QTextStream>
#include <QWidget>
#include <cmath>

namespace
{
// The family the sheet names; the embedded font stands in for it.
QString& font_family()
{
    // This default family is kept when the embedded font fails to load or names no family.
    static QString family = "Ubuntu";
    return family;
}
} // namespace

StylesheetManager::StylesheetManager()
    : mPath(":/stylesheets/out/stylesheet_halvane.qss")
    , mpWatcher(new QFileSystemWatcher(this))
{
    // With a direct connection the reload runs straight from the watcher's signal, not through the
    // event queue.
    connect(
        mpWatcher, &QFileSystemWatcher::fileChanged, this,
        [this] {
            // Editors replace the file: watch the new one.
            if (!mpWatcher->files().contains(mPath) && QFile::exists(mPath))
                mpWatcher->addPath(mPath);
            Reload();
        },
        Qt::DirectConnection);
}

StylesheetManager::~StylesheetManager() = default;

StylesheetManager& StylesheetManager::Instance()
{
    static StylesheetManager instance;
    return instance;
}

void StylesheetManager::Init()
{
    const int id = QFontDatabase::addApplicationFont(":/fonts/Ubuntu-R.ttf");
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            font_family() = families.first();
    }
    connect(&DpiManager::Instance(), SIGNAL(DpiChanged(int)), this, SLOT(Reload()));
    Reload();
}

void StylesheetManager::SetWatchedFile(QString const& path)
{
    mpWatcher->removePath(mPath);
    mpWatcher->addPath(path);
    mPath = path;
    Reload();
}

void StylesheetManager::Reload()
{
    ApplyStylesheet(mPath, nullptr);
}

QFont StylesheetManager::Font(int effectiveDpi)
{
    QFont font(font_family());
    // At 96 DPI this gives 12 px and at 144 DPI 18 px. Below 4 DPI it rounds to 0 and is raised to
    // 1, e.g. 3 × 0.125 = 0.375.
    font.setPixelSize(std::max(1, int(std::round(float(effectiveDpi) * 0.125f))));
    return font;
}

void StylesheetManager::ApplyStylesheet(QString const& path, QWidget* target)
{
    DpiManager const& dpiManager = DpiManager::Instance();
    const int dpi = dpiManager.GetEffectiveDpi();
    QString sheet;
    QFile file(path);
    // An unreadable path leaves the sheet empty, which clears any sheet applied before, while the
    // font is still set.
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        in.setCodec("UTF-8");
        QString line;
        while (in.readLineInto(&line))
            sheet += dpiManager.ScaleStyleSheet(line);
    }
    const QFont font = Font(dpi);
    if (target) {
        target->setStyleSheet(sheet);
        target->setFont(font);
    } else if (qApp) {
        qApp->setStyleSheet(sheet);
        QApplication::setFont(font);
    }
}
