# What wixl cannot express, applied to its MSI by scripts/package-windows with msibuild, one
# statement a line. @VERSION@, @FILE_VERSION@, @UPGRADE_CODE@ and @SETTINGS_FOLDER_SDDL@ are
# filled in first.
#
# The program's file version, so that the installer weighs it as a versioned file.
UPDATE `File` SET `Version` = '@FILE_VERSION@' WHERE `File` = 'VistrelExe'
#
# The settings file is never overwritten once there (NeverOverwrite, beside 64-bit): an upgrade or
# a repair keeps what the administrator wrote. It is no permanent component, so uninstalling
# removes it with the rest.
UPDATE `Component` SET `Attributes` = 384 WHERE `Component` = 'Settings'
# A package of the same version replaces the one installed too, instead of standing beside it
# (IncludeMaximum beside MigrateFeatures). Attributes is a key column: the row is made anew.
DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('@UPGRADE_CODE@', '@VERSION@', 513, 'WIX_UPGRADE_DETECTED')
# The older product goes after the newer one is in place, not before: removed first, it would take
# the settings file with it. What both install stays, counted as the newer one's.
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('InstallExecute', 6500)
UPDATE `InstallExecuteSequence` SET `Sequence` = 6550 WHERE `Action` = 'RemoveExistingProducts'
# The settings folder's owner and access list (settings-folder.sddl), kept from inheriting
# ProgramData's, which lets every user add files: the program reads the machine's settings only
# when no one but the administration may change them or their folder. What the installer makes in
# it afterwards inherits the list.
CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, `LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDLText` LONGCHAR NOT NULL, `Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)
INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDLText`) VALUES ('SettingsFolder', 'SETTINGSDIR', 'CreateFolder', '@SETTINGS_FOLDER_SDDL@')
