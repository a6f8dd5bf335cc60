<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>ZRCloudLink</name>
    <message>
        <source>There is no driver to register.</source>
        <translation>登録するドライバーがありません。</translation>
    </message>
    <message>
        <source>The work record was not answered.</source>
        <translation>作業記録に応答がありませんでした。</translation>
    </message>
    <message>
        <source>The work record was answered with HTTP %1.</source>
        <translation>作業記録に HTTP %1 が返されました。</translation>
    </message>
    <message>
        <source>The cloud refused the token (HTTP %1).</source>
        <translation>クラウドがトークンを拒否しました (HTTP %1)。</translation>
    </message>
    <message>
        <source>The device lookup was answered with HTTP %1.</source>
        <translation>デバイスの照会に HTTP %1 が返されました。</translation>
    </message>
    <message>
        <source>The device creation was not answered.</source>
        <translation>デバイスの作成に応答がありませんでした。</translation>
    </message>
    <message>
        <source>The device creation was answered with HTTP %1.</source>
        <translation>デバイスの作成に HTTP %1 が返されました。</translation>
    </message>
    <message>
        <source>The cloud registration did not finish within %1 s.</source>
        <translation>クラウドへの登録が %1 秒以内に終わりませんでした。</translation>
    </message>
    <message>
        <source>not used</source>
        <translation>未使用</translation>
    </message>
    <message>
        <source>registering</source>
        <translation>登録中</translation>
    </message>
    <message>
        <source>registered</source>
        <translation>登録済み</translation>
    </message>
    <message>
        <source>registered, channel open</source>
        <translation>登録済み、チャンネル接続中</translation>
    </message>
    <message>
        <source>work record filed</source>
        <translation>作業記録を送信済み</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>失敗: %1</translation>
    </message>
    <message>
        <source>registered with id %1</source>
        <translation>ID %1 で登録済み</translation>
    </message>
    <message>
        <source> (model %1)</source>
        <translation> (モデル %1)</translation>
    </message>
    <message>
        <source>not registered: %1</source>
        <translation>未登録: %1</translation>
    </message>
    <message>
        <source>not registered yet</source>
        <translation>まだ登録されていません</translation>
    </message>
    <message>
        <source>channel open</source>
        <translation>チャンネル接続中</translation>
    </message>
    <message>
        <source>channel not open</source>
        <translation>チャンネル未接続</translation>
    </message>
    <message>
        <source>work record sent, not answered yet</source>
        <translation>作業記録を送信、応答待ち</translation>
    </message>
    <message>
        <source>work record failed</source>
        <translation>作業記録の送信に失敗</translation>
    </message>
</context>
<context>
    <name>ZRCloudSettings</name>
    <message>
        <source>The API address must be an http:// or https:// address, not &quot;%1&quot;.</source>
        <translation>API アドレスは http:// または https:// のアドレスにしてください (「%1」は使えません)。</translation>
    </message>
    <message>
        <source>The WebSocket address must be a ws:// or wss:// address, not &quot;%1&quot;.</source>
        <translation>WebSocket アドレスは ws:// または wss:// のアドレスにしてください (「%1」は使えません)。</translation>
    </message>
    <message>
        <source>The device code takes letters, digits and punctuation other than / ? # % \, not &quot;%1&quot;.</source>
        <translation>デバイスコードには英字、数字、および / ? # % \ 以外の記号が使えます (「%1」は使えません)。</translation>
    </message>
    <message>
        <source>Enter the cloud&apos;s API address.</source>
        <translation>クラウドの API アドレスを入力してください。</translation>
    </message>
    <message>
        <source>Enter the device code.</source>
        <translation>デバイスコードを入力してください。</translation>
    </message>
    <message>
        <source>The cloud&apos;s time limit must be at least 1 ms.</source>
        <translation>クラウドの制限時間は 1 ms 以上にしてください。</translation>
    </message>
    <message>
        <source>Cannot read the token file %1: %2</source>
        <translation>トークンファイル %1 を読めません: %2</translation>
    </message>
    <message>
        <source>The token file %1 is not a regular file.</source>
        <translation>トークンファイル %1 は通常のファイルではありません。</translation>
    </message>
    <message>
        <source>The token file %1 is open to other users; make it readable by its owner only (chmod 600).</source>
        <translation>トークンファイル %1 は他のユーザーにも開かれています。所有者だけが読めるようにしてください (chmod 600)。</translation>
    </message>
    <message>
        <source>The token file %1 is empty.</source>
        <translation>トークンファイル %1 は空です。</translation>
    </message>
    <message>
        <source>The token file %1 holds more than one line.</source>
        <translation>トークンファイル %1 に複数の行があります。</translation>
    </message>
    <message>
        <source>Base address of the cloud&apos;s HTTP resources.</source>
        <translation>クラウドの HTTP リソースのベースアドレス。</translation>
    </message>
    <message>
        <source>Base address of the cloud&apos;s WebSocket channels; the device code follows it directly (default: the API address as ws:// or wss://).</source>
        <translation>クラウドの WebSocket チャンネルのベースアドレス。デバイスコードがその直後に続きます (既定: API アドレスを ws:// または wss:// にしたもの)。</translation>
    </message>
    <message>
        <source>The device code the cutter is known by in the cloud.</source>
        <translation>クラウドでカッターを識別するデバイスコード。</translation>
    </message>
    <message>
        <source>Read the access token from PATH, which only its owner may read; otherwise it comes from ZR_CLOUD_TOKEN.</source>
        <translation>アクセストークンを PATH (所有者だけが読めるファイル) から読みます。指定しない場合は ZR_CLOUD_TOKEN から取ります。</translation>
    </message>
    <message>
        <source>Give up on a cloud request after MS milliseconds (default 5000).</source>
        <translation>クラウドへの要求を MS ミリ秒で打ち切ります (既定 5000)。</translation>
    </message>
    <message>
        <source>No token on the command line, where other users can see it: set ZR_CLOUD_TOKEN or give --cloud-token-file PATH.</source>
        <translation>他のユーザーに見えるコマンドラインにトークンを置かないでください。ZR_CLOUD_TOKEN を設定するか --cloud-token-file PATH を指定してください。</translation>
    </message>
    <message>
        <source>--cloud-timeout takes a whole number from 1 to 600000, not &quot;%1&quot;.</source>
        <translation>--cloud-timeout には 1 から 600000 までの整数を指定してください (「%1」は使えません)。</translation>
    </message>
</context>
<context>
    <name>ZRJob</name>
    <message>
        <source>idle</source>
        <translation>待機中</translation>
    </message>
    <message>
        <source>starting</source>
        <translation>開始中</translation>
    </message>
    <message>
        <source>cutting</source>
        <translation>カット中</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>一時停止中</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>lost</source>
        <translation>接続切れ</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>拒否</translation>
    </message>
    <message>
        <source>A job is already running on this link.</source>
        <translation>この接続ではすでにジョブが実行中です。</translation>
    </message>
    <message>
        <source>The cutter is not connected.</source>
        <translation>カッターが接続されていません。</translation>
    </message>
    <message>
        <source>A job needs at least one copy.</source>
        <translation>ジョブには 1 部以上が必要です。</translation>
    </message>
    <message>
        <source>The link was lost before the job was sent: %1.</source>
        <translation>ジョブを送る前に接続が切れました: %1。</translation>
    </message>
    <message>
        <source>The cutter did not report its work area, so the job cannot be checked against it; nothing was sent.</source>
        <translation>カッターが作業範囲を報告しなかったため、ジョブを確認できません。何も送信していません。</translation>
    </message>
    <message>
        <source>%1 Nothing was sent; override the work-area check to cut it anyway.</source>
        <translation>%1 何も送信していません。それでもカットするには作業範囲の確認を無効にしてください。</translation>
    </message>
    <message>
        <source>Another job command is waiting for the cutter&apos;s answer.</source>
        <translation>別のジョブ操作がカッターの応答を待っています。</translation>
    </message>
    <message>
        <source>Stopped before it was sent.</source>
        <translation>送信前に停止しました。</translation>
    </message>
    <message>
        <source>This driver has no job command %1.</source>
        <translation>このドライバーにはジョブ操作 %1 がありません。</translation>
    </message>
    <message>
        <source>The cutter did not take the command: it reports the job %1.</source>
        <translation>カッターは操作を受け付けませんでした: ジョブは「%1」と報告されています。</translation>
    </message>
    <message>
        <source>The cutter reports no job.</source>
        <translation>カッターはジョブがないと報告しています。</translation>
    </message>
    <message>
        <source>The cutter stopped the job at %1 percent (%2 of %3 copies).</source>
        <translation>カッターが %1% でジョブを停止しました (%3 部中 %2 部)。</translation>
    </message>
    <message>
        <source>The cutter went idle at %1 percent (%2 of %3 copies).</source>
        <translation>カッターが %1% で待機状態になりました (%3 部中 %2 部)。</translation>
    </message>
    <message>
        <source>The link was lost: %1.</source>
        <translation>接続が切れました: %1。</translation>
    </message>
    <message>
        <source>The link was lost at %1 percent (%2 of %3 copies): %4.</source>
        <translation>%1% で接続が切れました (%3 部中 %2 部): %4。</translation>
    </message>
    <message>
        <source>the link was closed</source>
        <translation>接続が閉じられました</translation>
    </message>
    <message>
        <source>The cutter reported nothing for %1 s while cutting, at %2 percent (%3 of %4 copies).</source>
        <translation>カット中にカッターから %1 秒間報告がありませんでした (%2%、%4 部中 %3 部)。</translation>
    </message>
    <message>
        <source>The cutter did not start the job within %1 s.</source>
        <translation>カッターが %1 秒以内にジョブを開始しませんでした。</translation>
    </message>
    <message>
        <source>The last job is still being closed; start again when it is.</source>
        <translation>前のジョブをまだ閉じています。閉じ終わってから開始してください。</translation>
    </message>
</context>
<context>
    <name>ZRJobFile</name>
    <message>
        <source>The job file %1 does not exist.</source>
        <translation>ジョブファイル %1 は存在しません。</translation>
    </message>
    <message>
        <source>The job file %1 is not a regular file.</source>
        <translation>ジョブファイル %1 は通常のファイルではありません。</translation>
    </message>
    <message>
        <source>Cannot read the job file %1: %2</source>
        <translation>ジョブファイル %1 を読めません: %2</translation>
    </message>
    <message>
        <source>The job file %1 was refused: %2</source>
        <translation>ジョブファイル %1 は拒否されました: %2</translation>
    </message>
    <message>
        <source>the file is empty.</source>
        <translation>ファイルが空です。</translation>
    </message>
    <message>
        <source>it holds no HPGL instruction.</source>
        <translation>HPGL 命令が含まれていません。</translation>
    </message>
    <message>
        <source>it is not an HPGL file (byte 0x%1 at offset %2).</source>
        <translation>HPGL ファイルではありません (オフセット %2 のバイト 0x%1)。</translation>
    </message>
    <message>
        <source>it is not an HPGL file (unknown instruction &quot;%1&quot; at offset %2).</source>
        <translation>HPGL ファイルではありません (オフセット %2 の不明な命令「%1」)。</translation>
    </message>
    <message>
        <source>the LB label at offset %1 ends with ETX (0x03), which the command frame cannot carry; change the label terminator with DT (for example DT@;) before the label.</source>
        <translation>オフセット %1 の LB ラベルは ETX (0x03) で終わりますが、コマンドフレームでは送れません。ラベルの前で DT を使って終端文字を変更してください (例: DT@;)。</translation>
    </message>
    <message>
        <source>it holds the control byte %1 at offset %2, which the command frame cannot carry.</source>
        <translation>オフセット %2 に制御バイト %1 があり、コマンドフレームでは送れません。</translation>
    </message>
    <message>
        <source>The job reaches from (%1, %2) to (%3, %4) mm, outside the cutter&apos;s work area of %5 x %6 mm.</source>
        <translation>ジョブは (%1, %2) から (%3, %4) mm に及び、カッターの作業範囲 %5 x %6 mm をはみ出します。</translation>
    </message>
</context>
<context>
    <name>ZRLink</name>
    <message>
        <source>the connection was refused (nothing listens at that address and port)</source>
        <translation>接続が拒否されました (そのアドレスとポートで待ち受けているものがありません)</translation>
    </message>
    <message>
        <source>no such host</source>
        <translation>ホストが見つかりません</translation>
    </message>
    <message>
        <source>permission denied (this user may not open the device)</source>
        <translation>アクセスが拒否されました (このユーザーはデバイスを開けません)</translation>
    </message>
    <message>
        <source>no such device</source>
        <translation>デバイスが見つかりません</translation>
    </message>
    <message>
        <source>no answer within the time limit</source>
        <translation>制限時間内に応答がありません</translation>
    </message>
    <message>
        <source>the cutter stopped answering</source>
        <translation>カッターが応答しなくなりました</translation>
    </message>
    <message>
        <source>the channel failed</source>
        <translation>通信路でエラーが起きました</translation>
    </message>
    <message>
        <source>the cutter or its cable ended the link</source>
        <translation>カッターまたはケーブルによって接続が切れました</translation>
    </message>
    <message>
        <source>the driver was closed</source>
        <translation>ドライバーが閉じられました</translation>
    </message>
    <message>
        <source>no address was given</source>
        <translation>アドレスが指定されていません</translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>connecting to %1</source>
        <translation>%1 に接続中</translation>
    </message>
    <message>
        <source>connected to %1</source>
        <translation>%1 に接続済み</translation>
    </message>
    <message>
        <source>link to %1 lost: %2</source>
        <translation>%1 との接続が切れました: %2</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>%1 に接続できません: %2</translation>
    </message>
</context>
<context>
    <name>ZRPluginLoader</name>
    <message>
        <source>The driver plug-in %1 was not found; looked in: %2</source>
        <translation>ドライバープラグイン %1 が見つかりません。探した場所: %2</translation>
    </message>
    <message>
        <source>The driver plug-in %1 does not exist.</source>
        <translation>ドライバープラグイン %1 は存在しません。</translation>
    </message>
    <message>
        <source>Cannot load the driver plug-in %1: %2</source>
        <translation>ドライバープラグイン %1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>%1 is not a cutter driver plug-in.</source>
        <translation>%1 はカッターのドライバープラグインではありません。</translation>
    </message>
    <message>
        <source>No driver plug-in is loaded.</source>
        <translation>ドライバープラグインが読み込まれていません。</translation>
    </message>
    <message>
        <source>The plug-in %1 made no driver object.</source>
        <translation>プラグイン %1 はドライバーオブジェクトを作成しませんでした。</translation>
    </message>
</context>
<context>
    <name>ZRRecordIO</name>
    <message>
        <source>The cutter did not answer in time.</source>
        <translation>カッターが時間内に応答しませんでした。</translation>
    </message>
    <message>
        <source>There is no setting %1.</source>
        <translation>設定 %1 はありません。</translation>
    </message>
    <message>
        <source>Not answered: %1.</source>
        <translation>応答なし: %1。</translation>
    </message>
    <message>
        <source>The cutter cannot be asked for %1.</source>
        <translation>%1 はカッターに問い合わせできません。</translation>
    </message>
    <message>
        <source>The cutter is not connected.</source>
        <translation>カッターが接続されていません。</translation>
    </message>
    <message>
        <source>The link was lost: %1.</source>
        <translation>接続が切れました: %1。</translation>
    </message>
    <message>
        <source>%1: the cutter did not answer the write.</source>
        <translation>%1: カッターが書き込みに応答しませんでした。</translation>
    </message>
    <message>
        <source>%1: the cutter refused the value (answer %2).</source>
        <translation>%1: カッターが値を拒否しました (応答 %2)。</translation>
    </message>
    <message>
        <source>%1: the cutter did not answer the read-back.</source>
        <translation>%1: カッターが読み返しに応答しませんでした。</translation>
    </message>
    <message>
        <source>%1: wrote %2, the cutter holds %3.</source>
        <translation>%1: %2 を書き込みましたが、カッターの値は %3 です。</translation>
    </message>
</context>
<context>
    <name>ZRValueCheck</name>
    <message>
        <source>There is no such setting.</source>
        <translation>その設定はありません。</translation>
    </message>
    <message>
        <source>%1 is a group: set its parts %2.</source>
        <translation>%1 はグループです。各項目 %2 を設定してください。</translation>
    </message>
    <message>
        <source>%1 belongs to a job: start a job instead.</source>
        <translation>%1 はジョブの一部です。ジョブを開始してください。</translation>
    </message>
    <message>
        <source>%1 is a job command: pause, resume or stop the job instead.</source>
        <translation>%1 はジョブ操作です。ジョブを一時停止、再開、停止してください。</translation>
    </message>
    <message>
        <source>%1 is read-only: the cutter takes no value for it.</source>
        <translation>%1 は読み取り専用です。カッターは値を受け付けません。</translation>
    </message>
    <message>
        <source>%1=%2: give a number.</source>
        <translation>%1=%2: 数値を指定してください。</translation>
    </message>
    <message>
        <source>%1=%2 is out of range: give %3 to %4.</source>
        <translation>%1=%2 は範囲外です: %3 から %4 までを指定してください。</translation>
    </message>
    <message>
        <source>%1=%2: the cutter holds no negative value here.</source>
        <translation>%1=%2: ここには負の値を設定できません。</translation>
    </message>
    <message>
        <source>%1=%2 is out of range: the cutter holds at most %3.</source>
        <translation>%1=%2 は範囲外です: 最大値は %3 です。</translation>
    </message>
    <message>
        <source>%1=%2 is out of range.</source>
        <translation>%1=%2 は範囲外です。</translation>
    </message>
    <message>
        <source>%1=%2: give a whole number of seconds, at least 1.</source>
        <translation>%1=%2: 1 以上の整数の秒数を指定してください。</translation>
    </message>
    <message>
        <source>%1=%2: give a whole number.</source>
        <translation>%1=%2: 整数を指定してください。</translation>
    </message>
    <message>
        <source>%1=%2: choose one of %3 (or its number 0 to %4).</source>
        <translation>%1=%2: %3 のいずれか (または番号 0 から %4) を選んでください。</translation>
    </message>
    <message>
        <source>%1: the text holds the control byte %2, which the command frame cannot carry.</source>
        <translation>%1: テキストに制御バイト %2 が含まれており、コマンドフレームでは送れません。</translation>
    </message>
    <message>
        <source>%1: the text holds &quot;%2&quot;, which separates the fields of a command.</source>
        <translation>%1: テキストにコマンドの区切り文字「%2」が含まれています。</translation>
    </message>
    <message>
        <source>%1: the text holds a control character.</source>
        <translation>%1: テキストに制御文字が含まれています。</translation>
    </message>
</context>
</TS>
