// Help links on captions: which links may be opened, and that a press on a label opens its
// own link (and nothing for a label the server sent no link for).
#include "host/framework/QInfoAyuda.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(InfoAyuda, OnlyWebAndLocalFileLinksAreOpened) {
    struct Case {
        const char* name;
        const char* link;
        const char* opened;  // empty: refused
    } cases[] = {
        {"http", "http://ayuda.example.com/nomina/prototipos.htm", "http://ayuda.example.com/nomina/prototipos.htm"},
        {"https", "https://ayuda.example.com/x?y=1", "https://ayuda.example.com/x?y=1"},
        {"file URL", "file:///usr/share/ayuda/prov.html", "file:///usr/share/ayuda/prov.html"},
        {"file URL on another machine", "file://servidor/ayuda/prov.html", ""},
        {"absolute path", "/usr/share/ayuda/prov.html", "file:///usr/share/ayuda/prov.html"},
        {"surrounding blanks", "  https://ayuda.example.com/  ", "https://ayuda.example.com/"},
        {"javascript", "javascript:alert(1)", ""},
        {"a program to run", "vbscript:run", ""},
        {"data", "data:text/html,<b>x</b>", ""},
        {"mail", "mailto:a@b.c", ""},
        {"windows path", "C:\\Ayuda\\prov.htm", ""},
        {"relative path", "ayuda/prov.htm", ""},
        {"http without host", "http:///x", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQInfoAyuda::EnlacePermitido(QString::fromUtf8(c.link)).toString(), QString::fromUtf8(c.opened))
            << c.name;
}

// The labels are children of window, which deletes them. Members are destroyed in reverse order,
// so ayuda goes before the window and its labels.
struct TwoCaptions {
    TwoCaptions() {
        // Replaces the opening of the link with a record of it, so a press starts no browser and
        // the tests can compare what was opened, in order.
        ayuda.AbrirUrl = [this](const QUrl& url) { opened << url.toString(); };
    }
    QWidget window;
    QLabel* prototipo = new QLabel(QStringLiteral("Prototipo de Conceptos Base"), &window);
    QLabel* provision = new QLabel(QStringLiteral("Provisión/Aporte Parafiscal"), &window);
    TQInfoAyuda ayuda;
    QStringList opened;
};

TEST(InfoAyuda, APressOnALabelOpensItsOwnLink) {
    TwoCaptions f;
    f.ayuda.AsignarEventosMouseDown({f.prototipo, f.provision},
                                    {"https://ayuda.example.com/tprot", "https://ayuda.example.com/bepro"});
    // Pressed in the opposite order to the assignment, so a link chosen by order of pressing
    // instead of by label would show up in the list.
    QTest::mousePress(f.provision, Qt::LeftButton);
    QTest::mousePress(f.prototipo, Qt::LeftButton);
    EXPECT_EQ(f.opened, (QStringList{"https://ayuda.example.com/bepro", "https://ayuda.example.com/tprot"}));
}

TEST(InfoAyuda, FewerLinksThanLabelsLeaveTheRestWithoutALink) {
    TwoCaptions f;
    f.ayuda.AsignarEventosMouseDown({f.prototipo, f.provision}, {"https://a.example.com/1", "https://a.example.com/2"});
    // The second call gives one link for two labels: prototipo takes the new one, and provision
    // must lose the "/2" it had from the first call instead of keeping it.
    f.ayuda.AsignarEventosMouseDown({f.prototipo, f.provision}, {"https://a.example.com/nuevo"});
    QTest::mousePress(f.provision, Qt::LeftButton);
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_EQ(f.ayuda.Enlace(f.prototipo).toString(), "https://a.example.com/nuevo");
}

TEST(InfoAyuda, ARefusedLinkIsNeverOpened) {
    TwoCaptions f;
    f.ayuda.AsignarEventosMouseDown({f.prototipo}, {"javascript:alert(1)"});
    // The press goes through the same path as for a good link; the refusal shows as an empty
    // record.
    QTest::mousePress(f.prototipo, Qt::LeftButton);
    EXPECT_TRUE(f.opened.isEmpty());
}

TEST(InfoAyuda, KeysAreKeptPerLabelAndForgottenWithTheLabel) {
    TwoCaptions f;
    f.ayuda.CrearLlavesInformacion(f.prototipo, "cod_prot", "COD_PROT");
    f.ayuda.CrearLlavesInformacion(f.provision, "cod_prov", "COD_PROV");
    EXPECT_EQ(f.ayuda.Campo(f.provision), "cod_prov");
    EXPECT_EQ(f.ayuda.Llave(f.prototipo), "COD_PROT");
    // The address serves as a lookup key after the label is gone, so its entry must have been
    // removed with it. Deleting a child also takes it out of window's children, so it is not
    // deleted twice.
    const QLabel* gone = f.provision;
    delete f.provision;
    EXPECT_TRUE(f.ayuda.Llave(gone).isEmpty());
}

}  // namespace
