// The lookup dialog driven as a user drives it, on company 1's prototypes served by the real
// in-process server: typing in the search box, the value search, choosing the search field,
// accepting with Enter or a double-click, cancelling, and the configuration messages.
#include "tests/lookup/LookupFixture.h"

#include "host/framework/Components.h"
#include "host/framework/QbeDialog.h"
#include "platform/rtl/DateTime.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kMensajeTitulos = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");

// The grid's header texts, left to right.
QStringList encabezados() {
    QStringList textos;
    const QAbstractItemModel* model = Captura->DBGrid1->model();
    for (int c = 0; c < model->columnCount(); ++c) textos << model->headerData(c, Qt::Horizontal).toString();
    return textos;
}

QStringList entradasCombo() {
    QStringList textos;
    for (int i = 0; i < Captura->CmbCampos->count(); ++i) textos << Captura->CmbCampos->itemText(i);
    return textos;
}

}  // namespace

// Typing the first letters of a name, in either letter case, goes to the first name that begins
// with them; letters no name continues leave the row on the last match.
TEST_F(LookupTest, IncrementalSearchOnTextFieldIgnoresCaseAndKeepsLastMatch) {
    struct Caso {
        const char* tecleado;
        const char* codigo;
    };
    const Caso casos[] = {
        {"sal", "2"},        // "Salario integral" comes before "salud y pensión"
        {"SALU", "3"},       // upper case finds the lower-case name
        {"saludx", "3"},     // no name goes on with "x": the row stays on "salud"
        {"bá", "1"},         // accented letters, "Básico"
        {"tRAns", "12"},
        {"zzz", "1"},        // nothing matches from the first letter on: the row stays on the first
    };
    alMostrarse([&] {
        siguienteCampo();  // "Nombre"
        for (const Caso& caso : casos) {
            Captura->CdsTmp->First();
            Captura->edtBusqueda->clear();
            teclear(QString::fromUtf8(caso.tecleado));
            EXPECT_EQ(actual("cod_prot"), QString::fromLatin1(caso.codigo)) << caso.tecleado;
            EXPECT_EQ(Captura->edtBusqueda->text(), QString::fromUtf8(caso.tecleado));
        }
        Captura->reject();
    });
    QStringList valores;
    EXPECT_FALSE(buscarPrototipo(valores));
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

// On the numeric code, digits go to the equal code; a letter puts the digits back, empties the
// value box and leaves the row where the digits had put it.
TEST_F(LookupTest, IncrementalSearchOnNumericFieldUndoesALetter) {
    alMostrarse([&] {
        EXPECT_EQ(Captura->CmbCampos->currentText(), QStringLiteral("Código"));
        teclear(QStringLiteral("1"));
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("1"));
        teclear(QStringLiteral("2"));
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("12"));

        Captura->edtValor->setText(QStringLiteral("20"));
        teclear(QStringLiteral("a"));
        EXPECT_EQ(Captura->edtBusqueda->text(), QStringLiteral("12"));
        EXPECT_TRUE(Captura->edtValor->text().isEmpty());
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("12"));

        // A number no row has leaves the row too.
        teclear(QStringLiteral("9"));
        EXPECT_EQ(Captura->edtBusqueda->text(), QStringLiteral("129"));
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("12"));
        Captura->reject();
    });
    QStringList valores;
    buscarPrototipo(valores);
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

// The value search puts the value box's text into the search box, which searches with it; text
// that is no number is undone; an empty value box empties the search box and moves nothing.
TEST_F(LookupTest, ValueSearchFeedsTheIncrementalSearch) {
    alMostrarse([&] {
        Captura->edtValor->setText(QStringLiteral("20"));
        QTest::mouseClick(Captura->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(Captura->edtBusqueda->text(), QStringLiteral("20"));
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("20"));

        Captura->edtValor->setText(QStringLiteral("abc"));
        QTest::mouseClick(Captura->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(Captura->edtBusqueda->text(), QStringLiteral("20"));
        EXPECT_TRUE(Captura->edtValor->text().isEmpty());
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("20"));

        QTest::mouseClick(Captura->SpeedButton1, Qt::LeftButton);  // the value box is empty now
        EXPECT_TRUE(Captura->edtBusqueda->text().isEmpty());
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("20"));
        EXPECT_EQ(gStBusqueda, QStringLiteral("20"));

        // In the names column, "SALUD" in the value box finds "salud y pensión".
        siguienteCampo();
        Captura->edtValor->setText(QStringLiteral("SALUD"));
        QTest::mouseClick(Captura->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("3"));
        Captura->reject();
    });
    QStringList valores;
    buscarPrototipo(valores);
}

// Choosing another field empties both boxes and the row does not move.
TEST_F(LookupTest, PickingAnotherFieldEmptiesBothBoxesWithoutMoving) {
    alMostrarse([&] {
        teclear(QStringLiteral("12"));
        Captura->edtValor->setText(QStringLiteral("Vacaciones"));
        siguienteCampo();
        EXPECT_EQ(Captura->CmbCampos->currentText(), QStringLiteral("Nombre"));
        EXPECT_EQ(Captura->CmbCampos->CodigoActual(), QStringLiteral("nom_prot"));
        EXPECT_TRUE(Captura->edtBusqueda->text().isEmpty());
        EXPECT_TRUE(Captura->edtValor->text().isEmpty());
        EXPECT_EQ(actual("cod_prot"), QStringLiteral("12"));
        Captura->reject();
    });
    QStringList valores;
    buscarPrototipo(valores);
}

// With no rows "Aceptar" is disabled: Enter and a double-click do nothing, only cancelling
// closes, and the button's earlier values stay.
TEST_F(LookupTest, EmptyResultDisablesAceptar) {
    bool estabaHabilitado = true;
    bool seguiaAbierto = false;
    alMostrarse([&] {
        estabaHabilitado = Captura->BitBtnAceptar->isEnabled();
        QTest::keyClick(Captura->edtBusqueda, Qt::Key_Return);
        QTest::mouseDClick(Captura->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        seguiaAbierto = Captura->isVisible();
        QTest::keyClick(Captura, Qt::Key_Escape);
    });
    QStringList valores = {QStringLiteral("1"), QStringLiteral("Básico")};
    const bool aceptado = EjecutarCaptura(conexion_.get(),
                                          {QStringLiteral("select cod_prot, nom_prot from nm_tprot"),
                                           QStringLiteral("where cod_empr = 99")},
                                          {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")}, valores,
                                          {QStringLiteral("Código"), QStringLiteral("Nombre")}, QStringLiteral("Vacía"));
    EXPECT_FALSE(estabaHabilitado);
    EXPECT_TRUE(seguiaAbierto);
    EXPECT_FALSE(aceptado);
    EXPECT_FALSE(gBoAceptado);
    EXPECT_EQ(valores, QStringList({QStringLiteral("1"), QStringLiteral("Básico")}));
}

// Enter on a row and a double-click on the same row hand back the same values, both as accepted.
TEST_F(LookupTest, EnterAndDoubleClickReturnTheSameValues) {
    const QStringList esperados = {QStringLiteral("12"), QStringLiteral("Transporte")};

    alMostrarse([&] {
        teclear(QStringLiteral("12"));
        EXPECT_TRUE(Captura->BitBtnAceptar->isEnabled());
        QTest::keyClick(Captura->edtBusqueda, Qt::Key_Return);
    });
    QStringList porEnter;
    EXPECT_TRUE(buscarPrototipo(porEnter));
    EXPECT_FALSE(gBoAceptado);
    EXPECT_EQ(SinRelleno(porEnter), esperados);

    alMostrarse([&] { dobleClicFila(3); });  // rows 1, 2, 3, 12, 20
    QStringList porDobleClic;
    EXPECT_TRUE(buscarPrototipo(porDobleClic));
    EXPECT_TRUE(gBoAceptado);
    EXPECT_EQ(SinRelleno(porDobleClic), esperados);
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
}

// "Cancelar" and Escape return false and leave the values of the previous lookup in place.
TEST_F(LookupTest, CancelKeepsTheEarlierValues) {
    const QStringList previos = {QStringLiteral("3"), QStringLiteral("salud y pensión")};
    const std::function<void()> formas[] = {
        [] { QTest::mouseClick(Captura->BitBtn2, Qt::LeftButton); },
        [] { QTest::keyClick(Captura->edtBusqueda, Qt::Key_Escape); },
    };
    for (const auto& cancelar : formas) {
        alMostrarse([&] {
            teclear(QStringLiteral("20"));
            cancelar();
        });
        QStringList valores = previos;
        EXPECT_FALSE(buscarPrototipo(valores));
        EXPECT_EQ(valores, previos);
        EXPECT_TRUE(Captura->FValores.isEmpty());
        EXPECT_FALSE(Captura->CdsTmp->Active());
    }
}

// Titles as many as the fields replace headers and combo entries; no titles show field names in
// both; a count that differs shows the message at the empty opening and again when the dialog
// shows, at every lookup, and the headers stay the field names.
TEST_F(LookupTest, ColumnTitlesAndTheTitlesMessage) {
    struct Caso {
        QStringList titulos;
        QStringList encabezados;
        QStringList combo;
        int mensajesPorBusqueda;
    };
    const Caso casos[] = {
        {{QStringLiteral("Código"), QStringLiteral("Nombre")},
         {QStringLiteral("Código"), QStringLiteral("Nombre")},
         {QStringLiteral("Código"), QStringLiteral("Nombre")},
         0},
        {{}, {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")}, {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")}, 0},
        {{QStringLiteral("Código")},
         {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")},
         {QStringLiteral("Código"), QStringLiteral("nom_prot")},
         2},
        {{QStringLiteral("Código"), QStringLiteral("Nombre"), QStringLiteral("Tipo")},
         {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")},
         {QStringLiteral("Código"), QStringLiteral("Nombre")},
         2},
    };
    for (const Caso& caso : casos) {
        for (int busqueda = 1; busqueda <= 2; ++busqueda) {
            mensajes_.clear();
            int mensajesAlAbrir = -1;
            QStringList vistos, combo;
            alMostrarse([&] {
                vistos = encabezados();
                combo = entradasCombo();
                Captura->reject();
            });
            // The launch's empty opening runs before the dialog shows.
            Captura->CdsTmp->AfterOpen = [&, previo = Captura->CdsTmp->AfterOpen](TDataSet* ds) {
                previo(ds);
                if (mensajesAlAbrir < 0) mensajesAlAbrir = int(mensajes_.size());
            };
            QStringList valores;
            buscarPrototipo(valores, caso.titulos);
            const QString nombre = caso.titulos.join('|');
            EXPECT_EQ(vistos, caso.encabezados) << nombre.toStdString();
            EXPECT_EQ(combo, caso.combo) << nombre.toStdString();
            EXPECT_EQ(mensajes_.size(), caso.mensajesPorBusqueda) << nombre.toStdString() << " lookup " << busqueda;
            EXPECT_EQ(mensajesAlAbrir, caso.mensajesPorBusqueda / 2) << nombre.toStdString();
            for (const QString& m : mensajes_) EXPECT_EQ(m, kMensajeTitulos);
            Captura->CdsTmp->AfterOpen = [](TDataSet*) { Captura->CdsTmpAfterOpen(); };
        }
    }
}

// A blank line in Variables stops the collection there with its message; the values before it
// are handed back and the lookup counts as accepted.
TEST_F(LookupTest, BlankVariableLineStopsTheCollection) {
    alMostrarse([&] {
        teclear(QStringLiteral("12"));
        QTest::mouseClick(Captura->BitBtnAceptar, Qt::LeftButton);
    });
    QStringList valores = {QStringLiteral("antes")};
    const bool aceptado =
        buscarPrototipo(valores, {QStringLiteral("Código"), QStringLiteral("Nombre")},
                        {QStringLiteral(" COD_PROT "), QStringLiteral("  "), QStringLiteral("nom_prot")});
    EXPECT_TRUE(aceptado);
    EXPECT_EQ(valores, QStringList({QStringLiteral("12")}));
    EXPECT_EQ(mensajes_, QStringList({QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]")}));
}

// A Variables line naming no field of the result: the data layer's error is shown; "Aceptar"
// still closes as accepted with the values before it, a double-click leaves the dialog open.
TEST_F(LookupTest, UnknownVariableIsReportedAndKeepsEarlierValues) {
    const QStringList variables = {QStringLiteral("cod_prot"), QStringLiteral("no_existe")};
    alMostrarse([&] {
        teclear(QStringLiteral("2"));
        QTest::mouseClick(Captura->BitBtnAceptar, Qt::LeftButton);
    });
    QStringList valores;
    EXPECT_TRUE(buscarPrototipo(valores, {}, variables));
    EXPECT_EQ(valores, QStringList({QStringLiteral("2")}));
    ASSERT_EQ(errores_.size(), 1);
    EXPECT_TRUE(errores_.at(0).contains(QStringLiteral("NO_EXISTE"), Qt::CaseInsensitive)) << errores_.at(0).toStdString();

    // A double-click that failed leaves the dialog open; accepting then collects afresh, and
    // cancelling hands nothing back.
    struct Caso {
        std::function<void()> despues;
        bool aceptado;
        QStringList valores;
    };
    const Caso casos[] = {
        {[] { QTest::mouseClick(Captura->BitBtnAceptar, Qt::LeftButton); }, true, {QStringLiteral("1")}},
        {[] { QTest::keyClick(Captura->edtBusqueda, Qt::Key_Escape); }, false, {QStringLiteral("antes")}},
    };
    for (const Caso& caso : casos) {
        errores_.clear();
        bool seguiaAbierto = false;
        alMostrarse([&] {
            dobleClicFila(0);
            seguiaAbierto = Captura->isVisible();
            caso.despues();
        });
        QStringList otros = {QStringLiteral("antes")};
        EXPECT_EQ(buscarPrototipo(otros, {}, variables), caso.aceptado);
        EXPECT_TRUE(seguiaAbierto);
        EXPECT_EQ(otros, caso.valores);
        EXPECT_FALSE(gBoAceptado);
    }
}

// A button with a non-zero Tag starts with the query-by-example dialog instead of fetching every
// row: cancelling it leaves the list empty, stating a criterion lists the rows that meet it.
TEST_F(LookupTest, NonZeroTagStartsWithQueryByExample) {
    struct Caso {
        bool aceptarCriterio;
        QStringList filas;
    };
    const Caso casos[] = {
        {false, {}},
        {true, {QStringLiteral("2"), QStringLiteral("3")}},
    };
    for (const Caso& caso : casos) {
        QStringList vistas;
        bool aceptarHabilitado = true;
        alMostrarse([&] {
            // The criteria dialog is open inside the lookup dialog's showing.
            auto* criterios = qobject_cast<QbeDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(criterios, nullptr);
            if (caso.aceptarCriterio) {
                criterios->SetCriterion(1, QbeOperator::BeginsWith, QStringLiteral("SAL"));
                criterios->accept();
            } else {
                criterios->reject();
            }
            QTimer::singleShot(0, Captura, [&] {
                for (Captura->CdsTmp->First(); !Captura->CdsTmp->Eof(); Captura->CdsTmp->Next())
                    vistas << actual("cod_prot");
                aceptarHabilitado = Captura->BitBtnAceptar->isEnabled();
                Captura->reject();
            });
        });
        TQPField boton;
        boton.Tag = 1;
        boton.Conexion = conexion_.get();
        boton.SQL = consultaPrototipos();
        boton.Variables = {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")};
        boton.Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
        EXPECT_FALSE(AbrirCaptura(&boton));
        EXPECT_EQ(vistas, caso.filas);
        EXPECT_EQ(aceptarHabilitado, !caso.filas.isEmpty());
        EXPECT_TRUE(errores_.isEmpty()) << errores_.join('\n').toStdString();
    }
}

// The caption is the lookup's title; the version line follows the clock.
TEST_F(LookupTest, CaptionAndVersionLine) {
    SetClockForTesting([] { return EncodeDate(2009, 1, 5); });
    QString titulo, version;
    alMostrarse([&] {
        titulo = Captura->windowTitle();
        version = Captura->LblVersion->text();
        Captura->reject();
    });
    QStringList valores;
    buscarPrototipo(valores);
    SetClockForTesting({});
    EXPECT_EQ(titulo, QStringLiteral(" Lista de Prototipos"));
    EXPECT_EQ(version, QStringLiteral("Versión 09.0 2009"));
}

// When the dialog shows, the focus is on "Aceptar"; Tab goes through the buttons, the field
// combo, the search and value boxes, the navigator's enabled buttons and the grid, and Shift+Tab
// from "Aceptar" goes back round to the grid.
TEST_F(LookupTest, FocusStartsOnAceptarAndTabFollowsTheDesignOrder) {
    const auto nombre = [](const QWidget* w) {
        return w == nullptr ? QStringLiteral("(none)") : w->objectName().isEmpty() ? w->toolTip() : w->objectName();
    };
    const QStringList esperado = {QStringLiteral("BitBtnAceptar"), QStringLiteral("BitBtn2"),     QStringLiteral("BitBtn3"),
                                  QStringLiteral("CmbCampos"),     QStringLiteral("edtBusqueda"), QStringLiteral("edtValor"),
                                  QStringLiteral("Siguiente"),     QStringLiteral("Último"),      QStringLiteral("DBGrid1")};
    QStringList recorrido;
    QString antesDeAceptar;
    alMostrarse([&] {
        Captura->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Captura));
        recorrido << nombre(QApplication::focusWidget());
        for (int i = 1; i < esperado.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            recorrido << nombre(QApplication::focusWidget());
        }
        Captura->BitBtnAceptar->setFocus();
        QTest::keyClick(Captura->BitBtnAceptar, Qt::Key_Backtab, Qt::ShiftModifier);
        antesDeAceptar = nombre(QApplication::focusWidget());
        Captura->BitBtnAceptar->setFocus();
        Captura->reject();
    });
    QStringList valores;
    buscarPrototipo(valores);
    EXPECT_EQ(recorrido, esperado);
    EXPECT_EQ(antesDeAceptar, QStringLiteral("DBGrid1"));

    // The next lookup's empty opening disables "Aceptar" while it holds the focus: the dialog
    // shows with the focus on "Aceptar" again, so Enter accepts.
    QString alMostrar;
    alMostrarse([&] {
        Captura->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Captura));
        alMostrar = nombre(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(buscarPrototipo(valores));
    EXPECT_EQ(alMostrar, QStringLiteral("BitBtnAceptar"));
}
