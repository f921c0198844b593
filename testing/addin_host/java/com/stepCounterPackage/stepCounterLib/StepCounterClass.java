package com.stepCounterPackage.stepCounterLib;

/** The Java class whose native trace method the add-in implements. */
public class StepCounterClass {
    public static native void NativeTrace(String text);
}
