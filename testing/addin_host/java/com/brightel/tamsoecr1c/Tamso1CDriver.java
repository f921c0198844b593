package com.brightel.tamsoecr1c;

import android.app.Activity;
import com.brightel.tamsoecr1c.test.Script;

/**
 * Test build of the application's driver class: records every call in Script
 * and answers what Script holds. The build "missing" lacks getBasketID.
 */
public class Tamso1CDriver {
    private final Activity activity;

    public Tamso1CDriver(Activity activity) {
        this.activity = activity;
        Script.enter("<init>", activity == null ? "null" : activity.getName());
    }

    public String getVersion() {
        Script.enter("getVersion", null);
        return Script.text("getVersion");
    }

    public String getDescription() {
        Script.enter("getDescription", null);
        return Script.text("getDescription");
    }

    public String getLastErrorDescription() {
        Script.enter("getLastErrorDescription", null);
        return Script.text("getLastErrorDescription");
    }

    public String getParametersTable() {
        Script.enter("getParametersTable", null);
        return Script.text("getParametersTable");
    }

    public String getDeviceID() {
        Script.enter("getDeviceID", null);
        return Script.text("getDeviceID");
    }

    public String getDeviceTestDescription() {
        Script.enter("getDeviceTestDescription", null);
        return Script.text("getDeviceTestDescription");
    }

    public String getDeviceTestDemoModeIsActivated() {
        Script.enter("getDeviceTestDemoModeIsActivated", null);
        return Script.text("getDeviceTestDemoModeIsActivated");
    }

    public String getAdditionalActionsTable() {
        Script.enter("getAdditionalActionsTable", null);
        return Script.text("getAdditionalActionsTable");
    }

    public String getTerminalParamters() {
        Script.enter("getTerminalParamters", null);
        return Script.text("getTerminalParamters");
    }

    public String getCardNumber() {
        Script.enter("getCardNumber", null);
        return Script.text("getCardNumber");
    }

    public String getCardNumberHash() {
        Script.enter("getCardNumberHash", null);
        return Script.text("getCardNumberHash");
    }

    public String getReceiptNumber() {
        Script.enter("getReceiptNumber", null);
        return Script.text("getReceiptNumber");
    }

    public String getRRNCode() {
        Script.enter("getRRNCode", null);
        return Script.text("getRRNCode");
    }

    public String getAuthorizationCode() {
        Script.enter("getAuthorizationCode", null);
        return Script.text("getAuthorizationCode");
    }

    public String getSlip() {
        Script.enter("getSlip", null);
        return Script.text("getSlip");
    }

    public String getPaymentAccountReference() {
        Script.enter("getPaymentAccountReference", null);
        return Script.text("getPaymentAccountReference");
    }

    public String getCardType() {
        Script.enter("getCardType", null);
        return Script.text("getCardType");
    }

    // missing-begin
    public String getBasketID() {
        Script.enter("getBasketID", null);
        return Script.text("getBasketID");
    }
    // missing-end

    public int getInterfaceRevision() {
        Script.enter("getInterfaceRevision", null);
        return Script.integer("getInterfaceRevision");
    }

    public int getLastError() {
        Script.enter("getLastError", null);
        return Script.integer("getLastError");
    }

    public int getOperationStatus() {
        Script.enter("getOperationStatus", null);
        return Script.integer("getOperationStatus");
    }

    public boolean getParameters() {
        Script.enter("getParameters", null);
        return Script.bool("getParameters");
    }

    public boolean setParameter() {
        Script.enter("setParameter", null);
        return Script.bool("setParameter");
    }

    public boolean open() {
        Script.enter("open", null);
        return Script.bool("open");
    }

    public boolean close() {
        Script.enter("close", null);
        return Script.bool("close");
    }

    public boolean deviceTest() {
        Script.enter("deviceTest", null);
        return Script.bool("deviceTest");
    }

    public boolean getAdditionalActions() {
        Script.enter("getAdditionalActions", null);
        return Script.bool("getAdditionalActions");
    }

    public boolean doAdditionalAction() {
        Script.enter("doAdditionalAction", null);
        return Script.bool("doAdditionalAction");
    }

    public boolean terminalParamters() {
        Script.enter("terminalParamters", null);
        return Script.bool("terminalParamters");
    }

    public boolean payByPaymentCard() {
        Script.enter("payByPaymentCard", null);
        return Script.bool("payByPaymentCard");
    }

    public boolean returnPaymentByPaymentCard() {
        Script.enter("returnPaymentByPaymentCard", null);
        return Script.bool("returnPaymentByPaymentCard");
    }

    public boolean cancelPaymentByPaymentCard() {
        Script.enter("cancelPaymentByPaymentCard", null);
        return Script.bool("cancelPaymentByPaymentCard");
    }

    public boolean authorisationByPaymentCard() {
        Script.enter("authorisationByPaymentCard", null);
        return Script.bool("authorisationByPaymentCard");
    }

    public boolean authConfirmationByPaymentCard() {
        Script.enter("authConfirmationByPaymentCard", null);
        return Script.bool("authConfirmationByPaymentCard");
    }

    public boolean cancelAuthorisationByPaymentCard() {
        Script.enter("cancelAuthorisationByPaymentCard", null);
        return Script.bool("cancelAuthorisationByPaymentCard");
    }

    public boolean payByPaymentCardWithCashWithdrawal() {
        Script.enter("payByPaymentCardWithCashWithdrawal", null);
        return Script.bool("payByPaymentCardWithCashWithdrawal");
    }

    public boolean getCardParametrs() {
        Script.enter("getCardParametrs", null);
        return Script.bool("getCardParametrs");
    }

    public boolean payElectronicCertificate() {
        Script.enter("payElectronicCertificate", null);
        return Script.bool("payElectronicCertificate");
    }

    public boolean returnElectronicCertificate() {
        Script.enter("returnElectronicCertificate", null);
        return Script.bool("returnElectronicCertificate");
    }

    public boolean emergencyReversal() {
        Script.enter("emergencyReversal", null);
        return Script.bool("emergencyReversal");
    }

    public boolean settlement() {
        Script.enter("settlement", null);
        return Script.bool("settlement");
    }

    public boolean getIsOwnCard() {
        Script.enter("getIsOwnCard", null);
        return Script.bool("getIsOwnCard");
    }

    public void setLocale(String value) {
        Script.enter("setLocale", value == null ? "null" : "\"" + value + "\"");
    }

    public void setParameterName(String value) {
        Script.enter("setParameterName", value == null ? "null" : "\"" + value + "\"");
    }

    public void setParameterValue(String value) {
        Script.enter("setParameterValue", value == null ? "null" : "\"" + value + "\"");
    }

    public void setDeviceID(String value) {
        Script.enter("setDeviceID", value == null ? "null" : "\"" + value + "\"");
    }

    public void setAdditionalActionName(String value) {
        Script.enter("setAdditionalActionName", value == null ? "null" : "\"" + value + "\"");
    }

    public void setCardNumber(String value) {
        Script.enter("setCardNumber", value == null ? "null" : "\"" + value + "\"");
    }

    public void setReceiptNumber(String value) {
        Script.enter("setReceiptNumber", value == null ? "null" : "\"" + value + "\"");
    }

    public void setRRNCode(String value) {
        Script.enter("setRRNCode", value == null ? "null" : "\"" + value + "\"");
    }

    public void setAuthorizationCode(String value) {
        Script.enter("setAuthorizationCode", value == null ? "null" : "\"" + value + "\"");
    }

    public void debugMessage(String value) {
        Script.enter("debugMessage", value == null ? "null" : "\"" + value + "\"");
    }

    public void setBasketID(String value) {
        Script.enter("setBasketID", value == null ? "null" : "\"" + value + "\"");
    }

    public void setAmount(double value) {
        Script.enter("setAmount", String.valueOf(value));
    }

    public void setAmountPayment(double value) {
        Script.enter("setAmountPayment", String.valueOf(value));
    }

    public void setAmountCash(double value) {
        Script.enter("setAmountCash", String.valueOf(value));
    }

    public void setElectronicCertificateAmount(double value) {
        Script.enter("setElectronicCertificateAmount", String.valueOf(value));
    }

    public void setOwnFundsAmount(double value) {
        Script.enter("setOwnFundsAmount", String.valueOf(value));
    }

    public void setMerchantNumber(int value) {
        Script.enter("setMerchantNumber", String.valueOf(value));
    }

    public void setFromLastOperation(boolean value) {
        Script.enter("setFromLastOperation", String.valueOf(value));
    }
}
