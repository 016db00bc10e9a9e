// The report window as a user first sees it: title and height, every control's place, caption
// and settings, what it changes on the base form's controls, its tab order, the month and year
// preset from today, and the 27 columns of the employee grid with their headings.
#include "tests/module/ModuleFixture.h"

#include "host/framework/Components.h"
#include "host/framework/FormaReporte.h"
#include "platform/data/DataSetModel.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/SpinEdit.h"
#include "report_window/DBEdit.h"
#include "report_window/UNmRPrCe.h"
#include "shared/UGnLibre.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace fixture;

namespace {

// Loads the report window for each test and compares its controls with the fixed values of the
// design. Positions go through a table of expected rectangles, while captions and settings are
// read straight from the controls. Tab order is checked twice: by walking the focus chain without
// showing the window, and by pressing Tab in a shown one. The grid test runs a query first and
// then reads the headings. The form pointer is borrowed: load provides the form and unload ends
// its use.
class WindowLayout : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests use the pointer
    // without checking it.
    void SetUp() override { form = qobject_cast<TFrmNmRPrCe*>(load()); ASSERT_NE(form, nullptr); }
    void TearDown() override { unload(); }
    TFrmNmRPrCe* form = nullptr;
};

// left, top, width, height; -1 where the design gives no size (labels size to their text).
struct Placed {
    QWidget* control;
    QWidget* parent;
    // Relative to the parent, not the screen. QRect gives back a width or height of -1 unchanged,
    // so -1 can mark a value to skip: {279, -1, -1, 30} checks only left and height.
    QRect rect;
};

void expectPlaced(const Placed& p) {
    SCOPED_TRACE(p.control->objectName().toStdString());
    // The parent comes first because x and y are measured from it: the right numbers inside
    // another container would be another place. Expectations, not assertions, let one run report
    // every wrong coordinate.
    EXPECT_EQ(p.control->parentWidget(), p.parent);
    if (p.rect.left() >= 0) EXPECT_EQ(p.control->x(), p.rect.left());
    if (p.rect.top() >= 0) EXPECT_EQ(p.control->y(), p.rect.top());
    if (p.rect.width() >= 0) EXPECT_EQ(p.control->width(), p.rect.width());
    if (p.rect.height() >= 0) EXPECT_EQ(p.control->height(), p.rect.height());
}

}  // namespace

TEST_F(WindowLayout, TitleAndClientHeight) {
    EXPECT_EQ(form->windowTitle(),
              "GESTION ADMON. REC. HUMANOS - Nómina - Reporte de Bases de Aportes y Provisiones");
    EXPECT_EQ(form->height(), 409);
    EXPECT_EQ(form->objectName(), "FrmNmRPrCe");
}

TEST_F(WindowLayout, EveryControlAtItsPlace) {
    QWidget* area = form->ScBFrmContenido;
    QWidget* group = form->GroupBox1;
    const Placed controls[] = {
        {form->GroupBox1, area, {55, 13, 205, 68}},
        {form->LblMonth, group, {15, 19, -1, -1}},
        {form->CmbBoxMonth, group, {13, 34, 116, 22}},
        {form->LblYear, group, {139, 18, -1, -1}},
        {form->SpnEdtYear, group, {137, 33, 56, 23}},
        {form->Label4, area, {276, 4, -1, -1}},
        {form->EdtCodProt, area, {276, 19, 70, 22}},
        {form->EdtNomProt, area, {343, 19, 245, 22}},
        {form->QPField1, area, {594, 19, 24, 21}},
        {form->Label2, area, {277, 46, -1, -1}},
        {form->EdtCodProv, area, {276, 61, 70, 22}},
        {form->EdtNomProv, area, {343, 61, 245, 22}},
        {form->QPField2, area, {594, 61, 24, 21}},
        {form->DBEdit1, area, {303, 18, 33, 22}},
        {form->DBEdit2, area, {297, 63, 34, 22}},
        // Inherited controls this window moves.
        {form->PnlOkCancel, area, {143, 257, 445, 48}},
        {form->DBQbe1, form->PnlOkCancel, {279, -1, -1, 30}},
        {form->BitBtnPrelimin, form->PnlOkCancel, {74, -1, -1, 30}},
        {form->BitBtnImprimir, form->PnlOkCancel, {169, -1, -1, 30}},
        {form->Label1, area, {267, 166, -1, -1}},
        {form->EdtTitulo, area, {266, 181, 83, -1}},
        {form->DBGFrm, area, {-1, 91, 556, 160}},
    };
    // Some rectangles overlap as designed: DBEdit1 spans 303 to 336 across, inside EdtCodProt's
    // 276 to 346. This does no harm because DBEdit1 is hidden, which the settings test checks.
    for (const Placed& p : controls) expectPlaced(p);
    // The search goes by object name through all levels of children, so renaming a control's
    // object breaks it even when the member keeps its name.
    for (const char* name : {"GroupBox1", "LblMonth", "CmbBoxMonth", "LblYear", "SpnEdtYear", "Label4", "EdtCodProt",
                             "EdtNomProt", "QPField1", "Label2", "EdtCodProv", "EdtNomProv", "QPField2", "DBEdit1",
                             "DBEdit2"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name << " is found by its design name";
    // The frame.
    EXPECT_EQ(form->PnlFrmPrncpal->height(), 346);
    EXPECT_EQ(form->Panel2->height(), 344);
    EXPECT_EQ(form->ScBFrm->height(), 310);
    EXPECT_EQ(form->PnlStatus->y(), 316);
}

TEST_F(WindowLayout, CaptionsAndSettings) {
    EXPECT_EQ(form->GroupBox1->title(), "  Fecha de Liquidación  ");
    EXPECT_EQ(form->LblMonth->text(), "Mes");
    EXPECT_EQ(form->LblMonth->buddy(), form->CmbBoxMonth);
    EXPECT_EQ(form->LblYear->text(), "Año");
    EXPECT_EQ(form->Label4->text(), "Prototipo de Conceptos Base");
    // The caption is tied to the hidden edit, not to the visible code field beside it; the same
    // holds for Label2 and DBEdit2.
    EXPECT_EQ(form->Label4->buddy(), form->DBEdit1);
    EXPECT_EQ(form->Label2->text(), "Provisión/Aporte Parafiscal");
    EXPECT_EQ(form->Label2->buddy(), form->DBEdit2);

    QStringList months;
    for (int i = 0; i < form->CmbBoxMonth->count(); ++i) months << form->CmbBoxMonth->itemText(i);
    // The order matters as much as the names: an item's index plus 1 is its month number, which
    // the opening month relies on.
    EXPECT_EQ(months, QStringList({"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto",
                                   "Septiembre", "Octubre", "Noviembre", "Diciembre"}));
    EXPECT_FALSE(form->CmbBoxMonth->isEditable());
    EXPECT_EQ(form->CmbBoxMonth->maxVisibleItems(), 12);
    EXPECT_EQ(form->SpnEdtYear->MinValue, 1900);
    EXPECT_EQ(form->SpnEdtYear->MaxValue, 2050);
    EXPECT_EQ(form->SpnEdtYear->MaxLength(), 4);

    EXPECT_FALSE(form->EdtCodProt->isReadOnly());
    EXPECT_TRUE(form->EdtNomProt->isReadOnly());
    EXPECT_FALSE(form->EdtCodProv->isReadOnly());
    EXPECT_TRUE(form->EdtNomProv->isReadOnly());
    for (TQPField* lupa : {form->QPField1, form->QPField2}) {
        EXPECT_TRUE(lupa->autoRaise());
        EXPECT_EQ(lupa->toolTip(), "Lupa");
    }
    // isHidden tells whether the control itself was hidden, so it works on a window not yet shown,
    // where isVisible would be false for every control.
    EXPECT_TRUE(form->DBEdit1->isHidden());
    EXPECT_TRUE(form->DBEdit2->isHidden());
    EXPECT_EQ(form->DBEdit1->DataField(), "cod_prot");
    EXPECT_EQ(form->DBEdit2->DataField(), "cod_prov");

    EXPECT_EQ(form->QryPermiso->ProviderName, "DtsPPermiso");
    EXPECT_EQ(form->QryError->ProviderName, "DtsPError");
    // Both datasets know their provider from the start but stay closed; loading the window must
    // not open them.
    EXPECT_FALSE(form->QryPermiso->Active());
    EXPECT_FALSE(form->QryError->Active());

    EXPECT_FALSE(form->DBQbe1->isFlat());
    EXPECT_EQ(form->DBQbe1->Tag, 1);
    EXPECT_TRUE(form->BitBtnImprimir->isHidden());
    EXPECT_FALSE(form->BitBtnPrelimin->isHidden());
    EXPECT_FALSE(form->Label1->isEnabled());
    EXPECT_FALSE(form->EdtTitulo->isEnabled());
    EXPECT_EQ(form->NotasQuorix->TituloForma, "Reporte de Bases de Aportes y Provisiones");
    // The comparison is case-sensitive, and this text is not spelled like the object name
    // FrmNmRPrCe; the two cannot be swapped.
    EXPECT_EQ(form->NotasQuorix->Forma, "FrmNmRprce");
    EXPECT_EQ(form->DCOMCnction->ServerGUID, "{6F1C2B80-3D47-4E9A-B2C5-81E07A94D3B6}");
    EXPECT_EQ(form->DCOMCnction->ServerName, "QNmRprce.QNmRprceDmr");
}

TEST_F(WindowLayout, TabOrderRunsThroughTheInputsInDesignOrder) {
    // The hidden print button, the disabled title and the hidden code edits take no focus.
    const QList<QWidget*> expected = {form->CmbBoxMonth, form->SpnEdtYear->Edit(), form->EdtCodProt,
                                      form->EdtNomProt, form->EdtCodProv, form->EdtNomProv,
                                      form->BitBtnPrelimin, form->DBQbe1, form->DBGFrm};
    // Asks for visibility relative to the form, since the form is not shown in this test. Being
    // read-only does not count against a control, which is why the two name fields belong to the
    // expected order.
    const auto takesFocus = [this](const QWidget* w) {
        return w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(form) && w->isEnabled();
    };
    QWidget* w = expected.first();
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // The chain links every widget of the window, labels and containers included, so those
        // that take no focus are stepped over. It is circular: the walk ends at the latest on a
        // control already visited.
        w = w->nextInFocusChain();
        while (!takesFocus(w)) w = w->nextInFocusChain();
        EXPECT_EQ(w, expected[i]) << "after " << expected[i - 1]->objectName().toStdString() << " comes "
                                  << w->objectName().toStdString();
    }
}

TEST_F(WindowLayout, FocusStartsOnMesAndTabVisitsOnlyWhatTheUserSees) {
    form->show();
    form->activateWindow();
    // Focus is given only once the window is active, which the window system may do later; reading
    // it at once could find no focused widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    EXPECT_EQ(QApplication::focusWidget(), form->CmbBoxMonth);

    // One turn of the tab cycle, by key presses, from "Mes" back to it: only controls the user
    // sees and can use, the scroll area around them never.
    const QList<QWidget*> expected = {form->SpnEdtYear->Edit(), form->EdtCodProt, form->EdtNomProt,
                                      form->EdtCodProv, form->EdtNomProv, form->BitBtnPrelimin,
                                      form->DBQbe1, form->DBGFrm, form->cmbEmpresa};
    QList<QWidget*> cycle;
    // The expected turn takes 10 presses, nine controls and the return to the month. The limit of
    // 20 ends the loop if focus never comes back, and the longer list then fails the comparison.
    for (int press = 0; press < 20; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The month box closes the turn without being added. This round goes on past the grid,
        // where the other test stops, to the company selector.
        if (focused == form->CmbBoxMonth) break;
        cycle << focused;
    }
    EXPECT_EQ(cycle, expected);
    EXPECT_FALSE(cycle.contains(form->ScBFrm));
}

TEST_F(WindowLayout, OpensOnTodaysMonthAndYearForTheHostsCompany) {
    const TDateTime today = Date();
    // The list index counts from 0 and months from 1, so July, month 7, is index 6.
    EXPECT_EQ(form->CmbBoxMonth->currentIndex(), MesFecha(today) - 1);
    EXPECT_EQ(form->SpnEdtYear->Text(), QString::number(AnoFecha(today)));
    EXPECT_EQ(form->cmbEmpresa->CodigoActual(), QString::number(kEmpresa));
    EXPECT_TRUE(form->EdtCodProt->text().isEmpty());
    EXPECT_TRUE(form->EdtNomProt->text().isEmpty());
}

TEST_F(WindowLayout, GridShowsTheTwentySevenContractColumnsAfterAQuery) {
    form->DBQbe1->Qquery(QString());
    auto* model = qobject_cast<const DataSetModel*>(form->DBGFrm->model());
    ASSERT_NE(model, nullptr);
    const QStringList expected = {
        "Identificación", "Nombres", "Apellidos", "Contrato", "Indicador Actividad", "Clase de Nómina",
        "Centro de Costo", "Centro de Pago", "Grupo Prototipos", "Sueldo Basico", "Concepto Fijo 1",
        "Concepto Fijo 2", "Concepto Fijo 3", "Codigo Interno", "Cargo", "Nivel 1", "Nivel 2", "Nivel 3",
        "Nivel 4", "Nivel 5", "Nivel 6", "Nivel 7", "Dependencia", "Fecha Ingreso", "Tipo Retención",
        "Teléfono Trabajo", "Otra Dirección"};
    QStringList headings;
    const QHeaderView* header = form->DBGFrm->horizontalHeader();
    // Walks the columns in the order shown on screen and turns each position into the model's
    // column, which both the hidden check and the heading need. Hidden columns are left out, so
    // the dataset may carry more fields than the 27 shown.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column)) headings << model->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headings, expected);
    EXPECT_GT(model->rowCount(), 0);
}
