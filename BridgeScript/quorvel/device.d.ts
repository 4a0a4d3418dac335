// quorvel.device: the device record.

interface QuorvelDeviceInfo {
    manufacturer: string;
    model: string;
    platform: string;
    version: string;
    /** The same for every start of this installation. */
    uuid: string;
    /** The runtime's version. */
    quorvel: string;
}

interface QuorvelDevice {
    getInfo(): Promise<QuorvelDeviceInfo>;
}

interface QuorvelStatic {
    readonly device: QuorvelDevice;
}
