#pragma once

#include "printing/printjob.h"
#include "store/specification.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QVariant>

// The rules of the print form that need no window: which units take a fractional
// quantity, the shelf life shown for a product, the shelf life stored with a marker, when
// the print button may be pressed, and the print job a run hands to its worker. The window
// moves field values in and results out.
class PrintFormRules
{
public:
    // Seconds in one month of shelf life (30 days).
    static constexpr qint64 kSecondsPerMonth = 2592000;

    // The field values the print-button rule reads.
    struct ButtonInputs {
        QString labelCountText;        // leLabelQuantity
        QString expireText;            // leExpire
        bool specificationsOn = false; // setting isSpecifications
        int specTypeIndex = 0;         // SpecTypecomboBox
        QString specText;              // SpeclineEdit
        double quantity = 0.0;         // dsbProductQuantity
        int unitIndex = 0;             // cbUnitMeasureType, 0 = "нет"
        bool jobRunning = false;       // a print run or test label is under way
    };

    // What a print run is made of: the form's fields as the operator left them, the chosen
    // product's catalogue entry and the run's specification, and the workstation's settings
    // and identity.
    struct JobInputs {
        int labelTypeSetting = 0;               // setting labelType
        QString companyName;                    // the manufacturer's name of the identity
        int vendorId = 0;                       // the settings' vendor id
        QString clientId;                       // the identity's client id
        QString productName;                    // comboBoxUnitTypes, empty when none is chosen
        int unitTypeId = 0;                     // its item data, 0 when none is chosen
        QMap<QString, QVariant> productDetails; // the store's catalogue entry of the product
        Specification specification;            // of the run; without a name: none
        bool noProductionDate = false;          // DatecheckBox
        QDate productionDate;                   // productionDateEdit
        double quantity = 0.0;                  // dsbProductQuantity
        int unitIndex = 0;                      // cbUnitMeasureType's index, 0 = "нет"
        QString unitText;                       // cbUnitMeasureType's text
        int labelCount = 0;                     // leLabelQuantity
        QString batchNumber;                    // batchNumberLineEdit
        QString qualityPassport;                // qualityPassportLineEdit
        QString qualityPassportBlank;           // qualityPassportBlankLineEdit
        qint64 shelfLifeMonths = 0;             // leExpire
    };

    // Decimals of the quantity for a unit's measure code: 3 for the units that are
    // measured, 0 for those that are counted.
    static int quantityDecimals(int measureCode);

    // Whole months of a product's shelf life in seconds, as the form shows them.
    static QString shelfLifeMonthsText(qint64 expirationSeconds);

    // The marker's expireTime for a shelf life in months, exact decimal seconds.
    static QString expireTimeText(qint64 months);

    // Label count 1 to 10000 and shelf life 1 to 999 months, both as whole numbers in the
    // default locale (which may group digits: "1 000" in Russian).
    static bool countsAcceptable(const QString &labelCountText, const QString &expireText);

    // A count field's number read by the rules its validator accepts it with (the default
    // locale, digit groups included); 0 when the text is no whole number.
    static int countValue(const QString &text);

    // The specification choice is complete (always when specifications are off).
    static bool specificationComplete(bool specificationsOn, int specTypeIndex, const QString &specText);

    // The print button is enabled: counts acceptable, specification complete, a quantity
    // above zero, a unit chosen, and no job running.
    static bool printButtonEnabled(const ButtonInputs &inputs);

    // The confirmation's rich text. The product name comes from the server's catalogue and
    // is escaped; the quantity and unit as the form shows them, the marked amount in the
    // default locale.
    static QString confirmationText(const QString &productName, const QString &quantityShown, double quantity,
                                    const QString &unitText, const QString &labelCountText, int labelCount);

    // The print job of a run: the label data and the record template, in which every
    // printed record starts out as a printed marker of this workstation. The QR record codes
    // the unit by its position in the form's list (unitIndex), not by its measure code; a
    // run without a production date stores 0 and codes 1970-01-01.
    static PrintJob printJob(const JobInputs &inputs);
};
