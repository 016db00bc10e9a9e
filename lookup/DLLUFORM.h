// The lookup dialog: the one modal pick-list the module's lookup buttons open. It shows the rows
// of one lookup query in a grid, searches them incrementally or by value in a chosen column,
// lets the query-by-example button narrow them, and on acceptance collects the values of the
// fields the lookup asked for from the current row. It knows nothing of what it lists: the
// launch (EjecutarCaptura.h) configures it for every lookup, shows it and reads its outcome.
// Created once by the module's load (through the application object), freed at unload.
#pragma once

#include "lookup/EjecutarCaptura.h"

#include <QDialog>
#include <QStringList>

#include <exception>

class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;
class SClientDataSet;
class TDataSource;
class TQNavegador;
class TQSDBQbe;
class TQsCmbCodigo;
class TQuorixDBgrid;

class TCaptura : public QDialog {
    Q_OBJECT
public:
    explicit TCaptura(QWidget* AOwner = nullptr);
    ~TCaptura() override;

    // Set by the launch for every lookup.
    bool FBoAbrir = true;   // true: fetch the whole result when shown; false: start with QSDBQbe1
    QStringList FVariables; // names of the fields whose values are collected, in order
    QStringList FValores;
    // Set by EjecutarCaptura while it runs the dialog: a failure of the showing steps (the rows'
    // fetch) is kept here and closes the dialog, so the lookup raises it instead of showing an
    // empty list.
    std::exception_ptr* FFalloAlMostrar = nullptr;   // values collected from the accepted row, one per name

    // Controls, by their design names.
    QLabel* Label3;
    TQsCmbCodigo* CmbCampos;
    QLabel* Label4;
    QLineEdit* edtBusqueda;
    QLabel* Label5;
    QLineEdit* edtValor;
    QToolButton* SpeedButton1;
    TQuorixDBgrid* DBGrid1;
    TQNavegador* QNavegador1;
    QFrame* Panel2;
    QPushButton* BitBtnAceptar;
    QPushButton* BitBtn2;
    TQSDBQbe* QSDBQbe1;
    QPushButton* BitBtn3;
    QFrame* sistemas;
    QLabel* ImgQuorix;
    QLabel* Label1;
    QLabel* LblVersion;
    QLabel* LblNmVersion;

    // Non-visual parts.
    TDataSource* Datos1;
    SClientDataSet* CdsTmp;

    // Event handlers.
    void FormShow(QObject* Sender);
    void CdsTmpAfterOpen();
    void Datos1DataChange();
    void CmbCamposClick(QObject* Sender);
    void edtBusquedaKeyPress(QObject* Sender);
    void edtBusquedaChange(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void DBGrid1DblClick(QObject* Sender);
    void BitBtnAceptarClick(QObject* Sender);

    // Closing by "Cancelar", Escape or the window manager: nothing is handed back.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void crearControles();
    void conectarEventos();
    void ordenarTabulacion();
    void centrarEnPantalla();

    bool deshaciendo_ = false;  // the search box is being set back to gStBusqueda
};

// The one dialog of the module; null before the load and after the unload.
extern TCaptura* Captura;
// Column titles of the lookup under way: the lookup button's Titulos (not owned).
extern const QStringList* gSlTitulos;
// True when the user accepted by double-clicking the grid (which closes with the Cancel result).
extern bool gBoAceptado;
// The search box's text before the last keystroke in it or the last value search: what an
// unsearchable text is undone to.
extern QString gStBusqueda;
