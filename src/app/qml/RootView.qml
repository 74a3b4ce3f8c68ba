// SPDX-License-Identifier: GPL-3.0-or-later
// The window's content, chosen by the store's phase.
import QtQuick
import QtQuick.Controls
import Tallowin

Item {
    id: root
    required property VaultStore store
    property CodeTicker ticker: null
    property PasteboardCopier copier: null
    property QRLoupe loupe: null
    property OpenedLinks openedLinks: null
    property IconStore icons: null
    /// The routing, reachable for the window's menu commands.
    readonly property RootViewModel model: viewModel

    RootViewModel {
        id: viewModel
        store: root.store
    }
    Component.onCompleted: viewModel.start()

    BusyIndicator {
        anchors.centerIn: parent
        visible: viewModel.screen === RootViewModel.Loading
        running: visible
        Accessible.name: qsTr("Loading")
    }

    Loader {
        id: lockLoader
        anchors.fill: parent
        active: viewModel.screen === RootViewModel.Lock
        sourceComponent: LockView { store: root.store }
    }
    Loader {
        anchors.fill: parent
        active: viewModel.screen === RootViewModel.WaitingForICloud
        sourceComponent: WaitingForICloudView { store: root.store }
    }
    // Made while the key is derived on another thread, so that the list shows at once when
    // the vault opens; shown only then.
    Loader {
        anchors.fill: parent
        active: viewModel.screen === RootViewModel.Accounts
                || (lockLoader.item !== null && lockLoader.item.working)
        visible: viewModel.screen === RootViewModel.Accounts
        sourceComponent: AccountListView {
            store: root.store
            ticker: root.ticker
            copier: root.copier
            loupe: root.loupe
            openedLinks: root.openedLinks
            icons: root.icons
        }
    }
}
