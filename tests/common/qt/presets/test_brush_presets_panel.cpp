/*
 * Drives a shown PanelBrushPresets over a StrandHost painter and checks how presets arrive, are
 * chosen, loaded, saved and deleted. Drops go to the view's viewport as enter and drop event
 * pairs, links are served by a LoopbackHttpServer, and asynchronous results are awaited with QTRY
 * or drain_gui_queue. PanelHost ties panel, view and model together and replaces the delete
 * question with a recorded callback, while MessageBoxRecorder captures warnings. The shared
 * Brushes folder under data_location is emptied before each test and each host, so every test
 * starts with no rows. GuiNewBrushIcon is tested on its own and through the panel's SaveNewBrush
 * slot.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/view/canvas.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/painter/files/file_format.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/presets/brush_presets_model.h"
#include "common/qt/presets/brush_presets_view.h"
#include "common/qt/presets/panel_brush_presets.h"
#include "common/qt/presets/panel_brush_presets_form.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/strand_host.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QtTest>

namespace
{
using BIds = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// The preset file's bytes, a PNG or (suffix "jpg") a JPEG.
QByteArray preset_bytes(QString const& text, QColor colour = Qt::green, QString const& suffix = "png")
{
    // The temporary folder is removed when this returns, after the bytes are read; an empty result
    // means saving failed.
    QTemporaryDir dir;
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    BrushPreset p;
    p.SetIcon(QPixmap::fromImage(image));
    p.SetText(text);
    const QString path = dir.filePath("p." + suffix);
    if (!p.SaveToFile(path))
        return QByteArray();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The tests expect PART_NUM 77 after this text is loaded, and a basic colour with green 20 and
// full alpha.
const QString kColourText = "V|150|C|10|20|30|P|30|S|1|BRU|B|77|END";

// Builds a 50-field text: 5 leading fields, 9 "T", the numbers 0 to 26 and a 9-field tail; loading
// it is expected to set PART_NUM 66 and emit ChangeGradient.
QString gradient_text()
{
    QStringList t = QString("V|150|G|1|3").split('|');
    for (int i = 0; i < 9; ++i)
        t << "T";
    for (int i = 0; i < 27; ++i)
        t << QString::number(i);
    t << "" << "" << "30" << "" << "1" << "BRU" << "B" << "66" << "END";
    return t.join('|');
}

QString brushes()
{
    // The folder the panel saves presets into; tests look for written files here.
    return data_location() + "/Brushes";
}

// Enter then drop, as a drag from outside the view delivers them; the enter may be skipped.
void drop(QWidget* target, QMimeData const* data, bool enter = true)
{
    if (enter) {
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    QDropEvent d(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared so the drop counts as accepted only if the view accepts it.
    d.setAccepted(false);
    QApplication::sendEvent(target, &d);
}

// A panel over a painter with a strand brush, its folder emptied first.
struct PanelHost
{
    // The 32x32 painter and brush that the panel loads presets into.
    StrandHost strand{32, 32};
    std::unique_ptr<PanelBrushPresets> panel;
    QString asked;
    bool answer = true;

    PanelHost()
    {
        // Emptied before the panel exists so its model starts with no rows.
        QDir(brushes()).removeRecursively();
        panel = std::make_unique<PanelBrushPresets>();
        panel->SetPainter(&strand.painter);
        panel->PainterInitializationFinished();
        // Stands in for the delete question: records the text asked and replies with answer, so
        // tests can refuse or accept.
        panel->SetConfirmDelete([this](QString const& text) {
            asked = text;
            return answer;
        });
        panel->resize(300, 400);
        // Shown at a fixed size so the viewport has geometry for visualRect and mouse clicks.
        panel->show();
    }
    BrushPresetsView* View() { return panel->GetView(); }
    BrushPresetsModel* Model() { return panel->GetModel(); }
    QStringList Names()
    {
        QStringList out;
        for (int i = 0; i < Model()->rowCount(); ++i)
            out << Model()->GetPreset(i)->GetName();
        return out;
    }
    // Centre of a row's cell in viewport coordinates, where the click tests aim.
    QPoint Centre(int row) { return View()->visualRect(Model()->index(row, 0)).center(); }
};
} // namespace

class TestBrushPresetsPanel : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before each test function, so files left by one test never reach the next.
    void init() { QDir(brushes()).removeRecursively(); }

    void droppedLinkBecomesPreset_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("format");
        // Each row drops the same served preset as a URL list or as HTML with an IMG tag; the jpg
        // row serves JPEG bytes under a .png path with type image/png.
        QTest::newRow("link") << false << "png";
        QTest::newRow("html image") << true << "png";
        // Stored in the brushes folder as a PNG preset like any other.
        QTest::newRow("link to a JPEG preset") << false << "jpg";
    }
    void droppedLinkBecomesPreset()
    {
        QFETCH(bool, html);
        QFETCH(QString, format);
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        const QByteArray bytes = preset_bytes(kColourText, Qt::green, format);
        QVERIFY(!bytes.isEmpty());
        server.SetReply("/img/My_Brush.png", HttpReply(200, bytes, "image/png"));
        PanelHost h;
        QSignalSpy selected(h.View(), &BrushPresetsView::SelectionChanged);
        // Dropped twice: the second arrival is shown with " 02", and each download ends by
        // selecting its new row.
        for (int n = 0; n < 2; ++n) {
            QMimeData data;
            if (html)
                data.setHtml("<p><IMG alt=x SRC=\"" + server.Url("/img/My_Brush.png") + "\"></p>");
            else
                data.setUrls({QUrl(server.Url("/img/My_Brush.png"))});
            // Image data is present too, yet the preset comes from the link.
            data.setImageData(QImage(2, 2, QImage::Format_ARGB32));
            drop(h.View()->viewport(), &data);
            // QTRY waits because the link is fetched asynchronously; each drop adds one
            // SelectionChanged.
            QTRY_COMPARE(selected.count(), n + 1);
        }
        QCOMPARE(h.Names(), (QStringList{"My Brush", "My Brush 02"}));
        QCOMPARE(selected.at(0).at(0).toInt(), 0);
        QCOMPARE(selected.at(1).at(0).toInt(), 1);
        QCOMPARE(h.View()->currentIndex().row(), 1);
        QVERIFY(QFileInfo::exists(brushes() + "/My Brush.png"));
        QVERIFY(QFileInfo::exists(brushes() + "/My Brush 02.png"));
        QFile stored(brushes() + "/My Brush.png");
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Even the JPEG source is stored with the 8-byte PNG signature.
        QVERIFY(FileFormat::IsPng(stored.read(8)));
        // The brush took the second preset (row 1) through the panel.
        QCOMPARE(h.strand.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), 77);
        // Nothing is left in the temporary folder.
        QCOMPARE(QDir(temp_location()).entryList({"brush_*"}, QDir::Files).size(), 0);
    }

    void droppedLocalFile()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("fire_storm.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(preset_bytes(kColourText));
        f.close();
        PanelHost h;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.fileName())});
        drop(h.View()->viewport(), &data);
        // No QTRY here: a local file is added during the drop, and "fire_storm" shows as "Fire
        // Storm".
        QCOMPARE(h.Names(), QStringList{"Fire Storm"});
    }

    void plainPngIsNotABrush()
    {
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath("plain.png")));
        MessageBoxRecorder boxes;
        PanelHost h;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.filePath("plain.png"))});
        drop(h.View()->viewport(), &data);
        // The warning arrives later, so it is awaited; no row is added.
        QTRY_COMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes[0].text, QString("The brush is not valid."));
        QCOMPARE(h.Model()->rowCount(), 0);
    }

    // Only http and https links are taken from HTML; anything else counts as no link.
    void htmlSourcesOtherThanHttp_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("messages");
        // With image data the drop warns once about browser support; without it nothing happens at
        // all.
        QTest::newRow("relative, image") << "img/My_Brush.png" << true << 1;
        QTest::newRow("relative, no image") << "img/My_Brush.png" << false << 0;
        QTest::newRow("file link, image") << "file:///etc/passwd.png" << true << 1;
        QTest::newRow("file link, no image") << "file:///etc/passwd.png" << false << 0;
        QTest::newRow("ftp link, no image") << "ftp://127.0.0.1/x.png" << false << 0;
        // An unparsable link is handled like any other non-http source.
        QTest::newRow("broken link, no image") << "http://[::1/x.png" << false << 0;
    }
    void htmlSourcesOtherThanHttp()
    {
        QFETCH(QString, source);
        QFETCH(bool, image);
        QFETCH(int, messages);
        MessageBoxRecorder boxes;
        PanelHost h;
        QMimeData data;
        data.setHtml("<img src='" + source + "'>");
        if (image)
            data.setImageData(QImage(2, 2, QImage::Format_ARGB32));
        // The enter event is sent only in rows that carry image data.
        drop(h.View()->viewport(), &data, image);
        // Nothing is fetched, and what the drop posted has run.
        drain_gui_queue();
        QVERIFY(h.View()->GetRemoteData()->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(boxes.count.load(), messages);
        if (messages)
            QVERIFY(boxes.boxes[0].text.startsWith("Your browser does not support Drag & Drop metadata."));
        QCOMPARE(h.Model()->rowCount(), 0);
    }

    void downloadsAreCapped_data()
    {
        // The limits set below are 1000 bytes and 300: 5000 bytes is over the size, a 3000 delay
        // is over the timeout, and a 404 fails outright; each ends in the same single message.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("delay");
        QTest::newRow("too large") << 5000 << 0;
        QTest::newRow("too slow") << 100 << 3000;
        QTest::newRow("not found") << -1 << 0;
    }
    void downloadsAreCapped()
    {
        QFETCH(int, size);
        QFETCH(int, delay);
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        if (size >= 0)
            server.SetReply("/b.png", HttpReply(200, QByteArray(size, 'x'), "image/png", delay));
        else
            server.SetReply("/b.png", HttpReply(404, "no"));
        MessageBoxRecorder boxes;
        PanelHost h;
        h.View()->GetRemoteData()->SetMaxReplySize(1000);
        h.View()->GetRemoteData()->SetTimeout(300);
        QMimeData data;
        data.setUrls({QUrl(server.Url("/b.png"))});
        drop(h.View()->viewport(), &data);
        // The 5000 wait outlasts the 3000 server delay so the slow row still finishes in time.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 5000);
        QCOMPARE(boxes.boxes[0].text, QString("Unable to download the brush."));
        QCOMPARE(h.Model()->rowCount(), 0);
    }

    void tooLargeLocalFileIsNotRead()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("huge.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over kMaxBrushBytes; resize makes the file without writing its contents.
        QVERIFY(f.resize(BrushPresetsView::kMaxBrushBytes + 1));
        f.close();
        MessageBoxRecorder boxes;
        PanelHost h;
        QMimeData data;
        data.setUrls({f.fileName().startsWith('/') ? QUrl::fromLocalFile(f.fileName()) : QUrl()});
        drop(h.View()->viewport(), &data);
        QTRY_COMPARE(boxes.count.load(), 1);
        QCOMPARE(h.Model()->rowCount(), 0);
    }

    // The bytes go through a file of the view's own: a link planted under a fixed name in the
    // shared temporary folder is never written through.
    void plantedTemporaryLinkIsNotFollowed()
    {
        QTemporaryDir outside;
        QFile victim(outside.filePath("victim"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QDir().mkpath(temp_location());
        const QString planted = temp_location() + "/velk_tmp_brush.png";
        // Any old entry is removed first, since QFile::link does not replace an existing file.
        QFile::remove(planted);
        QVERIFY(QFile::link(victim.fileName(), planted));
        PanelHost h;
        // AddBrushFromData takes a URL and bytes directly, without a drop.
        QVERIFY(h.View()->AddBrushFromData("http://127.0.0.1/a/Planted.png", preset_bytes(kColourText)));
        // The planted link is removed before victim is read back.
        QFile::remove(planted);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep"));
    }

    void uppercaseSuffixGivesVisibleFile()
    {
        PanelHost h;
        // With an upper-case .PNG suffix the test expects an empty shown name, while the file is
        // still saved visibly inside the brushes folder.
        QVERIFY(h.View()->AddBrushFromData("http://127.0.0.1/x/Upper.PNG", preset_bytes(kColourText)));
        QCOMPARE(h.Names(), QStringList{""});
        const QFileInfo file(h.Model()->GetFilePath(0));
        QVERIFY(!file.fileName().startsWith('.'));
        QCOMPARE(file.absolutePath(), QFileInfo(brushes()).absoluteFilePath());
    }

    void clicks()
    {
        PanelHost h;
        BrushPreset a;
        a.SetText(kColourText);
        a.SetIcon(QPixmap(20, 20));
        a.SetName("A");
        h.Model()->AddPreset(a, false);
        a.SetName("B");
        h.Model()->AddPreset(a, false);
        QSignalSpy selected(h.View(), &BrushPresetsView::SelectionChanged);
        QWidget* vp = h.View()->viewport();
        // Pressing on one row and releasing on another selects nothing.
        QTest::mousePress(vp, Qt::LeftButton, {}, h.Centre(0));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, h.Centre(1));
        QCOMPARE(selected.count(), 0);
        QTest::mouseClick(vp, Qt::LeftButton, {}, h.Centre(1));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 1);
        // Clicking the row that is already selected emits again with the same row.
        QTest::mouseClick(vp, Qt::LeftButton, {}, h.Centre(1));
        QCOMPARE(selected.count(), 2);
        QCOMPARE(h.View()->GetSelectedRow(), 1);
        // A right click emits nothing.
        QTest::mouseClick(vp, Qt::RightButton, {}, h.Centre(0));
        QCOMPARE(selected.count(), 2);
        h.View()->clearSelection();
        // With no selection GetSelectedRow reports -1.
        QCOMPARE(h.View()->GetSelectedRow(), -1);
    }

    void loadingFollowsTheCheckBoxes_data()
    {
        QTest::addColumn<bool>("gradientForm");
        QTest::addColumn<bool>("useColour");
        QTest::addColumn<bool>("useMode");
        // Colour rows load kColourText and gradient rows gradient_text; the two checkboxes decide
        // which parts of the preset reach the brush.
        QTest::newRow("colour, both") << false << true << true;
        QTest::newRow("colour, neither") << false << false << false;
        QTest::newRow("gradient, both") << true << true << true;
        QTest::newRow("gradient, palette only") << true << true << false;
    }
    void loadingFollowsTheCheckBoxes()
    {
        QFETCH(bool, gradientForm);
        QFETCH(bool, useColour);
        QFETCH(bool, useMode);
        PanelHost h;
        BrushPreset p;
        p.SetText(gradientForm ? gradient_text() : kColourText);
        p.SetIcon(QPixmap(10, 10));
        p.SetName("One");
        h.Model()->AddPreset(p, false);
        h.panel->GetForm()->checkboxUseColor->setChecked(useColour);
        h.panel->GetForm()->checkboxUseBlendingMode->setChecked(useMode);
        // Mode 2 is set first so a load that skips the blending mode leaves it in place; the
        // preset is expected to give 1.
        h.strand.brush->mParameters.GetEnum(BIds::BLENDING_MODE)->SetValue(2);
        QSignalSpy changed(h.panel.get(), &PanelBrushPresets::BrushParametersChanged);
        QSignalSpy colours(h.panel.get(), &PanelBrushPresets::ChangeBasicColor);
        QSignalSpy gradients(h.panel.get(), &PanelBrushPresets::ChangeGradient);
        h.panel->ViewSelectionChanged(0);
        QCOMPARE(changed.count(), 1);
        // Colour rows emit ChangeBasicColor and gradient rows ChangeGradient, each only with
        // checkboxUseColor checked; BrushParametersChanged fires once either way.
        QCOMPARE(colours.count(), useColour && !gradientForm ? 1 : 0);
        QCOMPARE(gradients.count(), useColour && gradientForm ? 1 : 0);
        if (colours.count()) {
            const ColorAuc c = colours.at(0).at(0).value<ColorAuc>();
            QCOMPARE(int(c.g), 20);
            QCOMPARE(int(c.a), 255);
        }
        // PART_NUM is loaded whatever the checkboxes say: 66 for the gradient text, 77 for the
        // colour text.
        QCOMPARE(h.strand.brush->mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue(), gradientForm ? 66 : 77);
        QCOMPARE(h.strand.brush->mParameters.GetEnum(BIds::BLENDING_MODE)->GetValue(), useMode ? 1 : 2);
        QCOMPARE(h.panel->GetCurrentPreset()->GetName(), QString("One"));
    }

    void savingDrawnIcon()
    {
        PanelHost h;
        QWidget canvasWidget;
        GuiNewBrushIcon icon(&canvasWidget, &h.strand.painter);
        // SaveRequested is wired to SaveNewBrush so that icon.Save() stores a preset through the
        // panel.
        connect(&icon, &GuiNewBrushIcon::SaveRequested, h.panel.get(), &PanelBrushPresets::SaveNewBrush);
        // The painter draws on the icon's canvas, which is cleared to opaque white before saving.
        h.strand.painter.mpCanvas = icon.GetCanvas();
        icon.GetCanvas()->GetImage()->Clear(ColorAucPremultiplied(255, 255, 255, 255));
        icon.GetNameField()->setText("my_new");
        // The flag is set before each Save because saving clears it, as checked below.
        h.strand.painter.mDrawingBrushIcon = true;
        icon.Save();
        h.strand.painter.mDrawingBrushIcon = true;
        icon.Save();
        // "my_new" shows as "My New"; the second save takes " 02", and both files are written
        // under the shown names.
        QCOMPARE(h.Names(), (QStringList{"My New", "My New 02"}));
        QVERIFY(QFileInfo::exists(brushes() + "/My New.png"));
        QVERIFY(QFileInfo::exists(brushes() + "/My New 02.png"));
        // After saving, the canvas reads red 0 with full alpha, while the saved icon keeps the
        // white drawing.
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(100, 100).r), 0);
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(100, 100).a), 255);
        QCOMPARE(h.Model()->GetPreset(0)->GetIcon().toImage().pixelColor(5, 5), QColor(255, 255, 255));
        QVERIFY(!h.strand.painter.mDrawingBrushIcon.load());
        QVERIFY(h.Model()->GetPreset(0)->GetText().startsWith("V|150|C|200|40|20|"));
        // Saving does not select the new row.
        QCOMPARE(h.View()->GetSelectedRow(), -1);
    }

    void emptyNameWarns()
    {
        MessageBoxRecorder boxes;
        QWidget canvasWidget;
        FakePainter painter;
        GuiNewBrushIcon icon(&canvasWidget, &painter);
        QSignalSpy saves(&icon, &GuiNewBrushIcon::SaveRequested);
        icon.GetNameField()->clear();
        icon.Save();
        // An empty name warns and emits nothing; the warning arrives later, hence QTRY.
        QCOMPARE(saves.count(), 0);
        QTRY_COMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes[0].text, QString("Please fill out the brush name."));
        icon.GetNameField()->setText("   ");
        // Spaces alone count as a name here, so the save goes ahead.
        icon.Save();
        QCOMPARE(saves.count(), 1);
    }

    void deleteAsksWithTheShownName()
    {
        PanelHost h;
        BrushPreset p;
        p.SetText(kColourText);
        p.SetIcon(QPixmap(10, 10));
        p.SetName("fire_storm");
        h.Model()->AddPreset(p, true);
        // With nothing selected, the delete button asks nothing.
        h.panel->on_buttonDelete_clicked();
        QVERIFY(h.asked.isEmpty());
        h.View()->setCurrentIndex(h.Model()->index(0, 0));
        h.answer = false;
        h.panel->on_buttonDelete_clicked();
        // The question uses the shown name "Fire Storm", not "fire_storm"; answering no keeps the
        // row.
        QCOMPARE(h.asked, QString("Are you sure you want to delete the brush 'Fire Storm'?"));
        QCOMPARE(h.Model()->rowCount(), 1);
        h.answer = true;
        h.panel->on_buttonDelete_clicked();
        QCOMPARE(h.Model()->rowCount(), 0);
        // Answering yes removes both the row and its file, which was saved under the shown name.
        QVERIFY(!QFileInfo::exists(brushes() + "/Fire Storm.png"));
    }

    void centring_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        // The expected offsets fit (size - 256) / 2: (1000 - 256) / 2 = 372, (600 - 256) / 2 =
        // 172, (255 - 256) / 2 = -0.5.
        QTest::newRow("1000 x 600") << 1000 << 600 << 372.0f << 172.0f;
        QTest::newRow("255 x 255") << 255 << 255 << -0.5f << -0.5f;
    }
    void centring()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(float, x);
        QFETCH(float, y);
        QWidget canvasWidget;
        FakePainter painter;
        GuiNewBrushIcon icon(&canvasWidget, &painter);
        icon.CenterIn(w, h);
        QCOMPARE(icon.GetOffsetX(), x);
        QCOMPARE(icon.GetOffsetY(), y);
    }

    void modeClearsToLastColour()
    {
        QWidget canvasWidget;
        FakePainter painter;
        GuiNewBrushIcon icon(&canvasWidget, &painter);
        // Without click areas, no click is handled.
        QVERIFY(!icon.HandleClick(10, 10));
        icon.SetClickAreas(QRect(0, 0, 10, 10), QRect(20, 0, 10, 10));
        // QRect(0, 0, 10, 10) spans 0 to 9, so (9, 9) is its last pixel; this first area clears
        // the canvas to white.
        QVERIFY(icon.HandleClick(9, 9));
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(50, 50).r), 255);
        icon.GetCanvas()->GetImage()->SetColor(50, 50, ColorAucPremultiplied(1, 2, 3, 255));
        // Activating clears to the last colour used, white, over the pixel just set.
        icon.SetActive(true);
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(50, 50).r), 255);
        QVERIFY(icon.GetControls()->isVisibleTo(&canvasWidget));
        // (20, 0) is the top-left corner of the second area, which clears to a colour with red 0.
        QVERIFY(icon.HandleClick(20, 0));
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(50, 50).r), 0);
        icon.GetCanvas()->GetImage()->SetColor(50, 50, ColorAucPremultiplied(9, 9, 9, 255));
        // Cancel leaves the drawing as it is.
        icon.Cancel();
        QCOMPARE(int(icon.GetCanvas()->GetImage()->GetColor(50, 50).r), 9);
        icon.SetActive(false);
        // Deactivating hides the controls again.
        QVERIFY(!icon.GetControls()->isVisibleTo(&canvasWidget));
    }
};

QTEST_MAIN(TestBrushPresetsPanel)
#include "test_brush_presets_panel.moc"
