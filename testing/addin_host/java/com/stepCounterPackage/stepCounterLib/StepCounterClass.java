package com.stepCounterPackage.stepCounterLib;

/** The Java class whose native trace method the add-in implements. */
public class StepCounterClass {
    public static native void NativeTrace(String text);

    /** Loads a native library for this class's loader, as an application would. */
    public static void load(String path) {
        System.load(path);
    }
}
