// The code combo: a drop-down list whose displayed items run parallel to a list of codes
// (`Codigos`), so the program shows names and works with the code behind the selected one.
// Used by the base report form's company selector and the lookup dialog's field choice.
#pragma once

#include <QComboBox>
#include <QStringList>

class TQsCmbCodigo : public QComboBox {
    Q_OBJECT
public:
    explicit TQsCmbCodigo(QWidget* parent = nullptr);

    // Code behind each item, by position. Kept by the program alongside the items.
    QStringList Codigos;

    // The code at the selected position; empty when nothing is selected or Codigos is shorter.
    QString CodigoActual() const;
    // Selects the item whose code equals code (exact text); returns false and leaves the
    // selection when no item has it.
    bool SeleccionarCodigo(const QString& code);
    // Empties items and codes together.
    void Limpiar();
};
