// Writes the content the program ships next to its executable, at build time: the folders that the
// first start copies into the user's data folder (Gradients, Colors, Presets, Papers, Brushes) and
// the user manual that Help opens (Documents).
//
//   make_default_content <output folder> <manual source (HTML)> <tutorial pages folder> <font file>
//
// Everything is made here with the program's own code: the gradient presets are the program's
// built-in gradient and ramps of its own making, saved by the gradient list; the palette and the
// paper colours are written by the colour list; the brush presets hold the strand brush's own
// settings; the manual is the HTML source with the tutorial's pages, set as a PDF.
#include "common/painter/app/app_info.h"
#include "common/painter/app/resources.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameters.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/strings.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/presets/brush_preset.h"
#include "common/qt/presets/brush_presets_model.h"
#include "halvane/qt/colors/gradients_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{
// A folder made empty of the files an earlier build wrote, so that nothing stale ships.
bool fresh_folder(QDir const& root, QString const& name, QDir* folder)
{
    if (!root.mkpath(name))
        return false;
    *folder = QDir(root.filePath(name));
    for (QString const& old : folder->entryList(QDir::Files | QDir::Hidden))
        if (!folder->remove(old))
            return false;
    return true;
}

// ---- gradients ------------------------------------------------------------------------------

// The program's own gradient first, then the lightness ramps the program makes of a base colour.
std::vector<Gradient> default_gradients()
{
    std::vector<Gradient> gradients;
    gradients.emplace_back(QColor(0, 0, 0, 0));
    for (QColor const& base : {QColor::fromHsv(205, 190, 235), QColor::fromHsv(160, 180, 210),
                               QColor::fromHsv(275, 170, 225), QColor::fromHsv(18, 220, 240),
                               QColor::fromHsv(45, 160, 245)})
        gradients.emplace_back(base);
    return gradients;
}

void write_gradients(QDir const& root)
{
    QDir folder;
    if (!fresh_folder(root, "Gradients", &folder))
        throw std::runtime_error("cannot make the Gradients folder");
    // The list writes each as its next numbered preset, preview and gradient text together.
    GradientsModel model(folder);
    for (Gradient const& gradient : default_gradients())
        model.AddGradient(gradient, true);
}

// ---- colours --------------------------------------------------------------------------------

void write_colors(QDir const& root)
{
    QDir folder;
    if (!fresh_folder(root, "Colors", &folder))
        throw std::runtime_error("cannot make the Colors folder");
    ColorsModel model;
    for (int grey : {0, 64, 128, 192, 255})
        model.AddColor(QColor(grey, grey, grey));
    // Twelve hues, each bright and deep.
    for (int hue = 0; hue < 360; hue += 30) {
        model.AddColor(QColor::fromHsv(hue, 200, 235));
        model.AddColor(QColor::fromHsv(hue, 230, 150));
    }
    model.Save(folder.filePath("default.colors"));

    // The paper colours of the paper selection: whites, creams, kraft, greys and a few pale tints.
    ColorsModel papers;
    for (char const* paper : {"#ffffff", "#fbf8f0", "#f6f0e1", "#f1e7cf", "#eadbb8", "#e2cfa5", "#c8a97a",
                              "#a98458", "#f0f0ee", "#dcdcd8", "#b4b4b0", "#7a7a78", "#3c3c3c", "#000000",
                              "#dde6ee", "#e1eadb", "#f2e0dc", "#2b3a4a"})
        papers.AddColor(QColor(paper));
    papers.Save(folder.filePath("paper.colors"));
}

// ---- canvas presets -------------------------------------------------------------------------

void write_presets(QDir const& root)
{
    QDir folder;
    if (!fresh_folder(root, "Presets", &folder))
        throw std::runtime_error("cannot make the Presets folder");
    // Name, width, height, units (0 pixels, 1 cm, 2 inches), DPI, frames a second, kind.
    static char const* const kPresets[][7] = {
        {"HD", "1920", "1080", "0", "72", "25", "film"},
        {"HD 720", "1280", "720", "0", "72", "25", "film"},
        {"4K UHD", "3840", "2160", "0", "72", "25", "film"},
        {"Square", "2048", "2048", "0", "72", "25", "film"},
        {"A4", "21.00", "29.70", "1", "300", "25", "print"},
        {"A3", "29.70", "42.00", "1", "300", "25", "print"},
        {"Letter", "8.50", "11.00", "2", "300", "25", "print"},
    };
    QSaveFile file(folder.filePath("paper.presets"));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write paper.presets");
    {
        QTextStream out(&file);
        for (auto const& preset : kPresets) {
            QStringList fields;
            for (char const* field : preset)
                fields << QString::fromLatin1(field);
            out << fields.join('\t') << '\n';
        }
    }
    if (!file.commit())
        throw std::runtime_error("cannot write paper.presets");
}

// ---- papers ---------------------------------------------------------------------------------

// Tileable value noise in 0..1 over a side of `size`, with `cells` lattice points a side.
std::vector<float> value_noise(int size, int cells, quint32 seed)
{
    std::vector<float> lattice(size_t(cells * cells));
    for (float& v : lattice) {
        seed = seed * 214013u + 2531011u;
        v = float((seed >> 16) & 0x7FFF) / 32767.0f;
    }
    std::vector<float> out(size_t(size * size));
    float const step = float(size) / float(cells);
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    for (int y = 0; y < size; ++y) {
        float const gy = float(y) / step;
        int const y0 = int(gy) % cells;
        int const y1 = (y0 + 1) % cells;
        float const fy = smooth(gy - std::floor(gy));
        for (int x = 0; x < size; ++x) {
            float const gx = float(x) / step;
            int const x0 = int(gx) % cells;
            int const x1 = (x0 + 1) % cells;
            float const fx = smooth(gx - std::floor(gx));
            float const top = lattice[size_t(y0 * cells + x0)] * (1 - fx) + lattice[size_t(y0 * cells + x1)] * fx;
            float const bottom =
                lattice[size_t(y1 * cells + x0)] * (1 - fx) + lattice[size_t(y1 * cells + x1)] * fx;
            out[size_t(y * size + x)] = top * (1 - fy) + bottom * fy;
        }
    }
    return out;
}

QImage grey_picture(int size, std::function<float(int, int)> const& height)
{
    QImage picture(size, size, QImage::Format_Grayscale8);
    for (int y = 0; y < size; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < size; ++x)
            line[x] = uchar(std::lround(255.0f * std::min(1.0f, std::max(0.0f, height(x, y)))));
    }
    return picture;
}

void write_papers(QDir const& root)
{
    QDir folder;
    if (!fresh_folder(root, "Papers", &folder))
        throw std::runtime_error("cannot make the Papers folder");
    // The grain the wet media run over is the default paper.
    QImage const grain(QStringLiteral(":/images/morvain/paper_1.png"));
    if (grain.isNull() || !grain.save(folder.filePath("paper_1.png")))
        throw std::runtime_error("cannot write paper_1.png");
    int const size = 256;
    // Rough: coarse lumps over a fine tooth.
    std::vector<float> const coarse = value_noise(size, 8, 7);
    std::vector<float> const fine = value_noise(size, 64, 11);
    QImage const rough = grey_picture(size, [&](int x, int y) {
        size_t const i = size_t(y * size + x);
        return 0.35f + 0.4f * coarse[i] + 0.25f * fine[i];
    });
    // Weave: threads crossing over and under, with a little unevenness.
    std::vector<float> const uneven = value_noise(size, 16, 23);
    QImage const weave = grey_picture(size, [&](int x, int y) {
        float const period = 8.0f;
        float const u = std::sin(float(x) * 6.2831853f / period);
        float const v = std::sin(float(y) * 6.2831853f / period);
        bool const over = ((x / 8) + (y / 8)) % 2 == 0;
        float const thread = over ? 0.5f + 0.5f * std::fabs(v) : 0.5f + 0.5f * std::fabs(u);
        return 0.3f + 0.55f * thread + 0.15f * uneven[size_t(y * size + x)];
    });
    if (!rough.save(folder.filePath("rough.png")) || !weave.save(folder.filePath("weave.png")))
        throw std::runtime_error("cannot write the papers");
}

// ---- brush presets --------------------------------------------------------------------------

// A few strokes of thin threads in the preset's colours on the black of a new brush icon.
QPixmap brush_icon(std::vector<QColor> const& colours, int follow)
{
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    int const threads = follow == 1 ? 40 : follow == 2 ? 12 : 24;
    for (int i = 0; i < threads; ++i) {
        float const t = float(i) / float(threads - 1);
        QColor c = colours[size_t(std::lround(t * float(colours.size() - 1)))];
        c.setAlpha(follow == 2 ? 200 : 110);
        p.setPen(QPen(c, follow == 2 ? 3.0 : 1.2));
        QPainterPath path;
        float const offset = (t - 0.5f) * (follow == 1 ? 70.0f : 40.0f);
        path.moveTo(28, 200 + offset);
        path.cubicTo(90, 40 + offset * 1.5f, 170, 230 + offset, 228, 60 + offset * 0.6f);
        p.drawPath(path);
    }
    return QPixmap::fromImage(icon);
}

void write_brushes(QDir const& root)
{
    QDir folder;
    if (!fresh_folder(root, "Brushes", &folder))
        throw std::runtime_error("cannot make the Brushes folder");
    Mouse mouse;
    Palette palette;
    BrushVelk brush(&mouse, 256, 256, &palette, nullptr);
    BrushPresetsModel model(folder);
    Gradient const builtIn(QColor(0, 0, 0, 0));
    Gradient const ice(QColor::fromHsv(205, 190, 235));
    struct
    {
        char const* name;
        int follow; // the strand brush's own settings of this pointer-follow mode
        bool useColour;
        QColor colour;
        Gradient const* gradient;
    } const presets[] = {
        {"Silk", 0, false, QColor(), &builtIn},
        {"Hair", 1, true, QColor(214, 150, 60), &builtIn},
        {"Ribbon", 2, false, QColor(), &ice},
    };
    for (auto const& shipped : presets) {
        // The brush takes up that mode's own settings, as when the user switches it.
        brush.mStrings.mParameters.GetEnum(StringsParameterIds::MOUSE_FOLLOW_MODE)->SetValue(shipped.follow);
        if (brush.mStrings.mParameters.GetInt(StringsParameterIds::PART_NUM)->GetValue() !=
            brush.mModeStringsParameters.at(shipped.follow)->GetInt(StringsParameterIds::PART_NUM)->GetValue())
            throw std::runtime_error("the strand brush did not switch its mode");
        BrushPreset preset;
        ColorAuc const colour(uchar(shipped.colour.red()), uchar(shipped.colour.green()), uchar(shipped.colour.blue()), 255);
        preset.WriteText(&brush, colour, *shipped.gradient, shipped.useColour);
        std::vector<QColor> colours;
        if (shipped.useColour)
            colours = {shipped.colour.darker(160), shipped.colour, shipped.colour.lighter(130)};
        else
            for (int i = 0; i < Gradient::kStops; ++i)
                if (shipped.gradient->mActive[size_t(i)])
                    colours.push_back(shipped.gradient->mColors[size_t(i)].toRgb());
        preset.SetIcon(brush_icon(colours, shipped.follow));
        preset.SetName(QString::fromLatin1(shipped.name));
        model.AddPreset(preset, true);
    }
}

// ---- the manual -----------------------------------------------------------------------------

void write_manual(QDir const& root, QString const& source, QString const& tutorial, QString const& family)
{
    QDir folder;
    if (!fresh_folder(root, "Documents", &folder))
        throw std::runtime_error("cannot make the Documents folder");
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the manual's source");
    QString const html = QString::fromUtf8(file.readAll());

    QTextDocument document;
    QFont font(family);
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    // The pictures are the tutorial's pages, named "tutorial/<page>" in the source.
    QRegularExpression const picture(QStringLiteral("src=\"tutorial/([^\"]+)\""));
    for (auto it = picture.globalMatch(html); it.hasNext();) {
        QString const page = it.next().captured(1);
        QImage const image(QDir(tutorial).filePath(page));
        if (image.isNull())
            throw std::runtime_error(("the tutorial has no page " + page).toStdString());
        document.addResource(QTextDocument::ImageResource, QUrl("tutorial/" + page), image);
    }
    document.setHtml(html);

    // Written beside its place and moved there once complete.
    QString const path = folder.filePath(manual_file_name());
    QString const partial = path + ".part";
    {
        QPdfWriter writer(partial);
        writer.setTitle(QStringLiteral("%1 Manual").arg(app_name()));
        writer.setCreator(app_title());
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
        document.print(&writer);
    }
    QFile::remove(path);
    if (QFileInfo(partial).size() == 0 || !QFile::rename(partial, path))
        throw std::runtime_error("cannot write the manual");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <output folder> <manual source> <tutorial pages folder> <font file>\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    init_resources();
    QString family = QStringLiteral("Ubuntu");
    int const id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[4]));
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
        family = QFontDatabase::applicationFontFamilies(id).first();

    QDir const root(QString::fromLocal8Bit(argv[1]));
    try {
        write_gradients(root);
        write_colors(root);
        write_presets(root);
        write_papers(root);
        write_brushes(root);
        write_manual(root, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), family);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "make_default_content: %s\n", e.what());
        return 1;
    }
    return 0;
}
